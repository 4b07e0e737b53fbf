// Keyboard commands: character keys and the arrow and page keys change the
// shared settings, then re-issue the camera and request a redisplay.
#pragma once

// The bandwidth keys' range at g_sampleRate, as fractions of nyquist_hz():
// `[` and `]` step by 1000 Hz; the floor is 4000 Hz, or the whole range when
// that is narrower. At 44 100 Hz: steps of 1000 / 22050 and the floor
// 4000 / 22050 (single precision).
float bandwidth_step();
float bandwidth_floor();
// The bandwidth reset and start-up give: 0.5, or the floor when it is higher.
float bandwidth_default();

// The effect of a character key on the settings, without the camera and
// redisplay tail; q and Q are keyboardFunc's alone. Window keys rebuild
// g_window and g_timewindow and hand the type to the live model when there
// is one. x switches the channel a stereo recording shows (g_settings.channelShown).
void key_apply(unsigned char key);
// The effect of a GLUT special key (arrows, page up/down); others do nothing.
void special_apply(int key);

// GLUT keyboard callback: q or Q ends the process with status 1 at once;
// every other key applies its effect, then reshapeFunc(g_settings.width, g_settings.height)
// and glutPostRedisplay.
void keyboardFunc(unsigned char key, int x, int y);
// GLUT special-key callback: the effect, then the same tail, for every key.
void specialFunc(int key, int x, int y);
