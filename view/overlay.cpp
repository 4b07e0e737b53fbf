// Model overlay: per live frame the model call, the short-block ring, the band
// curves and the smoothed entropy, and their drawing. Owns g_en, g_thr, g_msr, g_blockSwBuff.
#include "view/overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/globals.h"
#include "model/vesk_pam.h"
#include "view/spectrum.h"

namespace {

constexpr int64_t kShortBlock = 2;  // block type code of eight short transforms

}  // namespace

void overlay_alloc_buffers(unsigned int grantedFrames) {
    const long bands = pam->getNumSubBand();
    g_en = new float[bands];
    g_thr = new float[bands];
    std::fill(g_en, g_en + bands, 0.0f);
    std::fill(g_thr, g_thr + bands, 0.0f);
    const unsigned int lines =
        std::max(grantedFrames / 2, static_cast<unsigned int>(VeskPAM::kLongLines));
    g_msr = new float[lines];
    g_blockSwBuff = new int64_t[g_layerDepth];
    std::fill(g_blockSwBuff, g_blockSwBuff + g_layerDepth, int64_t{0});
}

void overlay_release_buffers() {
    delete[] g_en;
    delete[] g_thr;
    delete[] g_msr;
    delete[] g_blockSwBuff;
    g_en = nullptr;
    g_thr = nullptr;
    g_msr = nullptr;
    g_blockSwBuff = nullptr;
}

void overlay_model_step() {
    pam->PsychoAcousticModel(g_histbuff, &g_pe, &g_msr, &g_blkType, 1);
}

void overlay_update(float& pe) {
    g_blockSwBuff[g_buffwptr] = (g_blkType == kShortBlock) ? 1 : 0;

    // The model's widths count model lines; they are laid on display bins,
    // which are half as far apart, so bin p meets the ratio of line p / 2.
    // The energy term of bin p is the dB value just stored in this frame's
    // layer: the same expression, so it is not evaluated twice.
    const long bands = pam->getNumSubBand();
    const long* widths = pam->getCBwidthTab();
    const double* layer = g_buffer[g_buffwptr];
    long p = 0;
    for (long b = 0; b < bands; ++b) {
        float thr = 0.0f;
        float en = 0.0f;
        for (long j = 0; j < widths[b]; ++j, ++p) {
            const double m = display_bin_magnitude(g_specbuff, p);
            thr = static_cast<float>(thr + 20.0 * std::log10(1.0 + m * g_freqGain * g_msr[p / 2]));
            en = static_cast<float>(en + layer[p]);
        }
        // A frame whose sums are not finite (input near the top of float
        // range overflows the power) is left out of the averages, which
        // would otherwise stay infinite for the rest of the session.
        if (std::isfinite(thr) && std::isfinite(en)) {
            g_thr[b] = (g_thr[b] + thr) / 2.0f;
            g_en[b] = (g_en[b] + en) / 2.0f;
        }
    }

    if (std::isfinite(g_pe)) {
        pe = 0.5f * g_pe + 0.5f * pe;
    }
}

void overlay_draw(const FrameLayout& layout, float pe) {
    // Short-block trace: one vertex per layer at its waterfall depth, height
    // 0.5 where that layer's frame had short blocks, fading towards the back.
    glPushMatrix();
    glTranslatef(0.0f, -1.5f, 0.0f);
    glScalef(1.5f, 1.0f, 1.0f);
    glColor3f(0.5f, 0.5f, 1.0f);
    if (g_waterfall) {
        glBegin(GL_LINE_STRIP);
        for (int64_t k = g_layerDepth; k >= 1; --k) {
            const int64_t layer = ring_index(g_buffwptr, k);
            const double age = static_cast<double>(g_layerDepth - k) / g_layerDepth;
            glColor3f(static_cast<float>(0.5 * age), static_cast<float>(0.5 * age),
                      static_cast<float>(age));
            glVertex3f(layout.x0, 0.5f * static_cast<float>(g_blockSwBuff[layer]),
                       0.2f * static_cast<float>(1 - k));
        }
        glEnd();
    }
    glPopMatrix();

    // Band curves, one vertex per band, and the entropy bar to their right.
    glPushMatrix();
    glTranslatef(0.5f, 0.2f, 0.0f);
    glScalef(1.3f, 1.0f, 1.0f);
    const long bands = pam->getNumSubBand();
    const float dx = std::fabs(1.2f * layout.x0) / static_cast<float>(bands);

    glColor3f(1.0f, 0.5f, 0.5f);
    glBegin(GL_LINE_STRIP);
    float x = layout.x0;
    for (long b = 0; b < bands; ++b) {
        glVertex2f(x, g_thr[b]);
        x += dx;
    }
    glEnd();

    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    x = layout.x0;
    for (long b = 0; b < bands; ++b) {
        glVertex2f(x, g_en[b]);
        x += dx;
    }
    glEnd();

    glPushMatrix();
    glLineWidth(20.0f);
    glColor3f(1.0f, 1.0f, 0.5f);
    glBegin(GL_LINE_STRIP);
    glVertex2f(0.4f, 0.0f);
    glVertex2f(0.4f, pe / 1000.0f);
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();

    glPopMatrix();
}
