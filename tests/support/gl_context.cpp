// Private Xvfb server and GLUT window shared by the GL tests of one program;
// owns the server's pid and stops exactly that process at exit.
#include "tests/support/gl_context.h"

#include <GL/freeglut.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {
namespace {

pid_t s_serverPid = -1;  // the Xvfb this program started
pid_t s_ownerPid = -1;   // the process that started it (not a forked death-test child)
int s_window = 0;

void noDisplay() {}

void stopServer() {
    if (getpid() != s_ownerPid) {
        return;
    }
    // freeglut may already have shut itself down by now.
    if (s_window != 0 && glutGet(GLUT_INIT_STATE)) {
        glutDestroyWindow(s_window);
        glutExit();
    }
    s_window = 0;
    if (s_serverPid > 0) {
        kill(s_serverPid, SIGTERM);
        waitpid(s_serverPid, nullptr, 0);
        s_serverPid = -1;
    }
}

// Starts Xvfb with -displayfd, so that the server itself picks a free display
// number and reports it once it accepts connections. Returns the number, or
// -1 with a reason in why.
int startServer(std::string& why) {
    int fds[2];
    if (pipe(fds) != 0) {
        why = "pipe failed";
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        why = "fork failed";
        return -1;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        close(fds[0]);
        if (FILE* null = freopen("/dev/null", "w", stdout)) {
            (void)null;
        }
        if (FILE* null = freopen("/dev/null", "w", stderr)) {
            (void)null;
        }
        char fd[16];
        snprintf(fd, sizeof fd, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    s_serverPid = pid;

    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos) {
        if (poll(&p, 1, 30000) <= 0) {
            why = "Xvfb did not report a display within 30 s";
            break;
        }
        char buf[32];
        const ssize_t got = read(fds[0], buf, sizeof buf);
        if (got <= 0) {
            why = "Xvfb exited before reporting a display (is it installed?)";
            break;
        }
        text.append(buf, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        return -1;
    }
    return atoi(text.c_str());
}

}  // namespace

void gl_context_start(int width, int height) {
    if (s_window != 0) {
        return;
    }
    s_ownerPid = getpid();
    atexit(stopServer);
    std::string why;
    const int display = startServer(why);
    ASSERT_GE(display, 0) << why;
    const std::string name = ":" + std::to_string(display);
    setenv("DISPLAY", name.c_str(), 1);

    int argc = 1;
    char arg0[] = "gltest";
    char* argv[] = {arg0, nullptr};
    glutInit(&argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    glutInitWindowPosition(0, 0);
    s_window = glutCreateWindow("gltest");
    glutDisplayFunc(noDisplay);
    gl_context_pump();
}

int gl_context_window() { return s_window; }

void gl_context_pump() {
    for (int i = 0; i < 10; ++i) {
        glutMainLoopEvent();
    }
}

}  // namespace testsupport
