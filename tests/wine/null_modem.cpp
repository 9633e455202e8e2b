// Two pseudo-terminals joined like two serial ports on a null-modem cable, for the
// Windows serial port tests under wine: wine maps COM1 and COM2 to the two links, and
// every byte written to one port arrives at the other.
//
//     null-modem LINK_A LINK_B
//
// Prints "ready" once both links exist, then relays until it is terminated.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct End {
    int master = -1;
    int slave = -1; // held open so that the master never hangs up between wine's opens
};

End openEnd(const char* link) {
    End end;
    end.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (end.master < 0 || grantpt(end.master) != 0 || unlockpt(end.master) != 0) {
        perror("posix_openpt");
        exit(1);
    }
    const char* path = ptsname(end.master);
    end.slave = open(path, O_RDWR | O_NOCTTY);
    // Raw from the start: no echo, no line editing, no byte translated.
    termios settings{};
    tcgetattr(end.slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(end.slave, TCSANOW, &settings);
    unlink(link);
    if (symlink(path, link) != 0) {
        perror(link);
        exit(1);
    }
    return end;
}

bool relay(int from, int to) {
    unsigned char buffer[256];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
    for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
        if (put < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        done += put;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: null-modem LINK_A LINK_B\n");
        return 2;
    }
    const End a = openEnd(argv[1]);
    const End b = openEnd(argv[2]);
    printf("ready\n");
    fflush(stdout);
    pollfd fds[2] = {{a.master, POLLIN, 0}, {b.master, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if ((fds[0].revents & POLLIN) && !relay(a.master, b.master)) return 1;
        if ((fds[1].revents & POLLIN) && !relay(b.master, a.master)) return 1;
    }
}
