// The GLUT callbacks of the running program. GLUT passes them no user
// pointer: each reaches the session through g_session and hands it on.
#pragma once

// Display: one session_frame, then the buffer swap.
void displayFunc();
// Idle: waits for the next audio block (wait_for_block), then the rate
// check, the audio watch and a recording's errors and loop, and a redisplay.
void idleFunc();
// Reshape: the camera for the new size.
void reshapeFunc(int w, int h);
// Keys: the key's effect, then (unless it quit) the camera again and a
// redisplay.
void keyboardFunc(unsigned char key, int x, int y);
void specialFunc(int key, int x, int y);
// Mouse and pointer motion: the band under the pointer becomes the cursor's
// band; the mouse also asks for a redisplay.
void mouseFunc(int button, int state, int x, int y);
void motionFunc(int x, int y);
