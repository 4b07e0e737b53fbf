// The row of status labels drawn with GLUT's stroke font.
#pragma once

// Draws text at (x, y, z) in the current model-view frame, scaled by
// 0.001 * size, with GLUT_STROKE_ROMAN.
void draw_string(float x, float y, float z, const char* text, float size);

// Formats label 1 .. 7 into out (at least 40 chars) from the current globals;
// returns false for a label that is not shown (6 and 7 with the overlay off).
// fps is the frame-rate estimate, pe the smoothed entropy.
bool status_label(int label, char* out, int fps, float pe);

// The frame-rate estimate: reads the elapsed time, updates timeBase and
// returns 1000 / interval (the previous estimate for a 0 ms interval).
int status_frame_rate(int now, int& timeBase);

// Draws the labels of this frame.
void status_draw(float pe);
