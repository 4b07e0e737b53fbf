// The floor of a GL program paced by audio here: a freeglut window that only
// clears colour and depth and swaps, once per JACK block, as Corvane does.
//
// Same window as Corvane (800 x 600 at (100, 100), RGB | DOUBLE | DEPTH),
// the idle callback keeps a redisplay pending, and each frame waits for the
// audio's flag exactly like Corvane's frame (1 ms sleeps, giving up after the
// 101st), clears the flag and swaps. The flag is raised by a JACK process
// callback that, like Corvane's stream, passes one input port through to one
// output port. The JACK server is $JACK_DEFAULT_SERVER (libjack's default).
// Exits 1 when the server cannot be reached; 0 on 'q'.
#include <GL/freeglut.h>
#include <jack/jack.h>

#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* in_port;
static jack_port_t* out_port;
static atomic_bool ready;  // set by the JACK thread, cleared by the frame

static int process(jack_nframes_t n, void* arg) {
    (void)arg;
    const float* in = jack_port_get_buffer(in_port, n);
    float* out = jack_port_get_buffer(out_port, n);
    memcpy(out, in, n * sizeof(float));
    atomic_store_explicit(&ready, true, memory_order_release);
    return 0;
}

static void display(void) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    int sleeps = 0;
    while (!atomic_load_explicit(&ready, memory_order_acquire)) {
        usleep(1000);
        if (++sleeps > 100) break;
    }
    atomic_store_explicit(&ready, false, memory_order_release);
    glFlush();
    glutSwapBuffers();
}

static void idle(void) { glutPostRedisplay(); }

static void keyboard(unsigned char key, int x, int y) {
    (void)x;
    (void)y;
    if (key == 'q') exit(0);
}

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(100, 100);
    glutCreateWindow("glfloor");
    glutIdleFunc(idle);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);

    jack_status_t status;
    jack_client_t* client = jack_client_open("glfloor", JackNoStartServer, &status);
    if (!client) {
        fprintf(stderr, "glfloor: cannot reach the JACK server (status 0x%x)\n", (unsigned)status);
        return 1;
    }
    in_port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    out_port = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!in_port || !out_port || jack_set_process_callback(client, process, NULL) || jack_activate(client)) {
        fprintf(stderr, "glfloor: cannot set up the JACK client\n");
        jack_client_close(client);
        return 1;
    }
    glutMainLoop();
    jack_client_close(client);
    return 0;
}
