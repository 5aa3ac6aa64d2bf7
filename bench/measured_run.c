/* measured_run.c - runs one command for the benchmark and tells its peak memory.
 *
 *     measured_run REPORTFILE COMMAND [ARGUMENT...]
 *
 * Makes itself a session leader with standard input (a terminal) as its
 * controlling terminal, runs COMMAND as its child and writes "STATUS MAXRSS"
 * (the exit status, or 128 plus the signal, and the child's peak resident
 * memory in KiB) to REPORTFILE. A child started straight from the benchmark's
 * Python would count Python's own memory as its peak: the kernel carries the
 * peak of the process image a child was forked from over its exec.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: measured_run REPORTFILE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    if (setsid() < 0 || ioctl(0, TIOCSCTTY, 0) < 0) {
        perror("controlling terminal");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("wait4");
        return 2;
    }
    FILE *report = fopen(argv[1], "w");
    if (!report) {
        perror(argv[1]);
        return 2;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(report, "%d %ld\n", code, usage.ru_maxrss);
    return fclose(report) == 0 ? 0 : 2;
}
