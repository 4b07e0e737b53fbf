// The library's one exported symbol: the Vamp entry point, listing corvane:pam.
#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include "vamp/pam_plugin.h"

static Vamp::PluginAdapter<PamPlugin> pamAdapter;

const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index) {
    if (version < 1) return nullptr;
    return index == 0 ? pamAdapter.getDescriptor() : nullptr;
}
