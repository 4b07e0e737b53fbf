// One round trip to the PipeWire server: the registry's nodes and ports and
// the "default" metadata, gathered on a private main loop on the calling
// thread, then everything torn down again.
#include "server/pipewire_defaults.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/impl-module.h>
#include <pipewire/pipewire.h>
#include <spa/utils/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The query is driven by events: pipewire_defaults connects, registers the listeners and runs the
// loop, and the callbacks fill one Query until on_done, on_error or on_timeout quits it. Nodes,
// ports and default names arrive separately and are only stored; node_ports joins them after the
// loop has ended, so their order of arrival does not matter. The callbacks run inside
// pw_main_loop_run on the calling thread, which is why Query needs no lock.
struct PortEntry {
    uint32_t node = 0;
    bool output = false;
    int index = 0;  // port.id: the channel's place among the node's ports of that direction
    std::string alias;
};

// Lives on the stack of pipewire_defaults while the listeners hold its address and are linked
// through its hooks, so the hooks must be removed before it goes out of scope.
struct Query {
    pw_main_loop* loop = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_proxy* metadata = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook metadataListener{};
    // The sync now being waited for; on_done ignores an answer with another number.
    int syncSeq = -1;
    int roundTrips = 0;
    bool failed = false;

    // If two nodes share a name, the one announced later replaces the earlier.
    std::map<std::string, uint32_t> nodeIds;  // node.name -> registry id
    std::vector<PortEntry> ports;
    std::string defaultSink, defaultSource;  // node names
};

const char* dict_get(const spa_dict* props, const char* key) { return props ? spa_dict_lookup(props, key) : nullptr; }

// The node name in a metadata value such as {"name":"null-sink"}.
std::string json_name(const char* value) {
    // Metadata reports a removed key with a null value; it becomes "", which means no default.
    if (!value) return "";
    spa_json it, obj;
    spa_json_init(&it, value, std::strlen(value));
    if (spa_json_enter_object(&it, &obj) <= 0) return "";
    char key[64], name[256];
    while (spa_json_get_string(&obj, key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) return spa_json_get_string(&obj, name, sizeof name) > 0 ? name : "";
        // The value of another key has to be stepped over, or the next round would read it as a
        // key.
        const char* skip;
        if (spa_json_next(&obj, &skip) <= 0) break;
    }
    return "";
}

int on_property(void* data, uint32_t subject, const char* key, const char* /*type*/, const char* value) {
    auto* q = static_cast<Query*>(data);
    // The session-wide defaults are set on subject PW_ID_CORE; properties of other subjects are
    // ignored.
    if (subject != PW_ID_CORE || !key) return 0;
    if (std::strcmp(key, "default.audio.sink") == 0) q->defaultSink = json_name(value);
    if (std::strcmp(key, "default.audio.source") == 0) q->defaultSource = json_name(value);
    return 0;
}

const pw_metadata_events kMetadataEvents = [] {
    pw_metadata_events e{};
    e.version = PW_VERSION_METADATA_EVENTS;
    e.property = on_property;
    return e;
}();

void on_global(void* data, uint32_t id, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
               const spa_dict* props) {
    auto* q = static_cast<Query*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        if (const char* name = dict_get(props, PW_KEY_NODE_NAME)) q->nodeIds[name] = id;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        const char* node = dict_get(props, PW_KEY_NODE_ID);
        const char* dir = dict_get(props, PW_KEY_PORT_DIRECTION);
        const char* alias = dict_get(props, PW_KEY_PORT_ALIAS);
        const char* index = dict_get(props, PW_KEY_PORT_ID);
        // A port without an alias is dropped, since the alias is what the caller matches against
        // JACK's ports. Its node need not have been seen yet: only the id is kept.
        if (!node || !dir || !alias) return;
        PortEntry p;
        p.node = static_cast<uint32_t>(std::strtoul(node, nullptr, 10));
        p.output = std::strcmp(dir, "out") == 0;
        p.index = index ? std::atoi(index) : 0;
        p.alias = alias;
        q->ports.push_back(p);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !q->metadata) {
        const char* name = dict_get(props, PW_KEY_METADATA_NAME);
        // Other metadata objects exist beside "default". Leaving q->metadata null here lets a
        // later global still be bound.
        if (!name || std::strcmp(name, "default") != 0) return;
        q->metadata = static_cast<pw_proxy*>(pw_registry_bind(q->registry, id, type, PW_VERSION_METADATA, 0));
        if (q->metadata)
            pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(q->metadata), &q->metadataListener,
                                     &kMetadataEvents, q);
    }
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = on_global;
    return e;
}();

// The first round trip lists the globals (and binds the metadata); the
// second delivers the metadata's properties.
void on_done(void* data, uint32_t id, int seq) {
    auto* q = static_cast<Query*>(data);
    if (id != PW_ID_CORE || seq != q->syncSeq) return;
    // The first answer raises the count to 1 and sends a new sync, which follows the bind request
    // made in on_global; the second raises it to 2 and ends the loop.
    if (++q->roundTrips < 2) {
        q->syncSeq = pw_core_sync(q->core, PW_ID_CORE, 0);
        return;
    }
    pw_main_loop_quit(q->loop);
}

void on_error(void* data, uint32_t id, int /*seq*/, int /*res*/, const char* /*message*/) {
    auto* q = static_cast<Query*>(data);
    // An error on another object, such as a global that vanished before it was bound, does not end
    // the query.
    if (id != PW_ID_CORE) return;
    q->failed = true;
    pw_main_loop_quit(q->loop);
}

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = on_done;
    e.error = on_error;
    return e;
}();

void on_timeout(void* data, uint64_t /*expirations*/) {
    auto* q = static_cast<Query*>(data);
    q->failed = true;
    pw_main_loop_quit(q->loop);
}

std::vector<std::string> node_ports(const Query& q, const std::string& nodeName, bool output) {
    std::vector<std::string> out;
    auto node = q.nodeIds.find(nodeName);
    if (nodeName.empty() || node == q.nodeIds.end()) return out;
    std::vector<PortEntry> mine;
    for (const PortEntry& p : q.ports)
        if (p.node == node->second && p.output == output) mine.push_back(p);
    // Ports can be announced in any order: FR with index 1 before FL with index 0 comes out as FL,
    // FR. The order matters because first_present takes the first name it finds.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const PortEntry& a, const PortEntry& b) { return a.index < b.index; });
    for (const PortEntry& p : mine) out.push_back(p.alias);
    return out;
}

}  // namespace

std::optional<PipeWireDefaults> pipewire_defaults(double timeoutSeconds) {
    pw_init(nullptr, nullptr);
    Query q;
    q.loop = pw_main_loop_new(nullptr);
    if (!q.loop) return std::nullopt;
    // "null": no configuration file, so no real-time module either; the
    // native protocol and the metadata marshalling are all this needs.
    pw_context* context =
        pw_context_new(pw_main_loop_get_loop(q.loop), pw_properties_new(PW_KEY_CONFIG_NAME, "null", nullptr), 0);
    bool ok = context && pw_context_load_module(context, "libpipewire-module-protocol-native", nullptr, nullptr) &&
              pw_context_load_module(context, "libpipewire-module-metadata", nullptr, nullptr);
    if (ok) q.core = pw_context_connect(context, nullptr, 0);
    spa_source* timer = nullptr;
    if (q.core) {
        pw_core_add_listener(q.core, &q.coreListener, &kCoreEvents, &q);
        q.registry = pw_core_get_registry(q.core, PW_VERSION_REGISTRY, 0);
        // Events are dispatched only while the loop runs, so a listener added before
        // pw_main_loop_run misses none.
        if (q.registry) pw_registry_add_listener(q.registry, &q.registryListener, &kRegistryEvents, &q);
        // Sent after the registry request, so its answer arrives behind the initial list of
        // globals.
        q.syncSeq = pw_core_sync(q.core, PW_ID_CORE, 0);
        timer = pw_loop_add_timer(pw_main_loop_get_loop(q.loop), on_timeout, &q);
        // Whole seconds and the remainder in nanoseconds: 2.5 gives 2 s and 500000000 ns.
        timespec span{
            static_cast<time_t>(timeoutSeconds),
            static_cast<long>((timeoutSeconds - static_cast<double>(static_cast<time_t>(timeoutSeconds))) * 1e9)};
        // A null interval makes the timer fire once, and false makes the span relative to now.
        pw_loop_update_timer(pw_main_loop_get_loop(q.loop), timer, &span, nullptr, false);
        pw_main_loop_run(q.loop);
    }
    // Read before the teardown, while the pointers still tell how far the setup got.
    ok = q.core && q.registry && !q.failed;

    // Teardown runs from the inside out: timer and proxies, then the core that carries them, the
    // context, and the loop last. Each step is skipped if its object was never made.
    if (timer) pw_loop_destroy_source(pw_main_loop_get_loop(q.loop), timer);
    if (q.metadata) {
        spa_hook_remove(&q.metadataListener);
        pw_proxy_destroy(q.metadata);
    }
    if (q.registry) {
        spa_hook_remove(&q.registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(q.registry));
    }
    if (q.core) {
        spa_hook_remove(&q.coreListener);
        pw_core_disconnect(q.core);
    }
    if (context) pw_context_destroy(context);
    pw_main_loop_destroy(q.loop);
    if (!ok) return std::nullopt;

    PipeWireDefaults d;
    // Query's names and ports are copies, so they can still be read after the disconnect.
    d.sourcePorts = node_ports(q, q.defaultSource, true);
    d.sinkPorts = node_ports(q, q.defaultSink, false);
    // Two missing defaults are both "" and would compare equal, hence the test for empty.
    d.sourceIsSink = !q.defaultSource.empty() && q.defaultSource == q.defaultSink;
    return d;
}
