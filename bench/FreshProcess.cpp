/*
 * Starts this executable as a child with its standard output on a pipe, and collects the wanted
 * lines until the pipe ends. Reading comes before waiting, because a child blocked on a full pipe
 * would never exit.
 */
#include "bench/FreshProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

std::vector<std::string> linesOfFreshProcess(const std::vector<std::string>& arguments, const char* prefix)
{
    std::vector<std::string> lines;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    int channel[2];
    if (length <= 0 || pipe(channel) != 0)
        return lines;
    // readlink writes no terminating null, which is why one byte was kept free.
    self[length] = '\0';
    std::vector<char*> argv{self};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        // execv returns only on failure; status 127 then makes the parent report the run.
        execv(self, argv.data());
        _exit(127);
    }
    // While the parent held this end open, the read loop would never see the end of the input.
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return lines;
    }
    if (FILE* input = fdopen(channel[0], "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, input))
            if (std::strncmp(line, prefix, std::strlen(prefix)) == 0)
                lines.emplace_back(line);
        std::fclose(input);
    } else {
        close(channel[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "stackora_bench: the run with %s failed\n", arguments.front().c_str());
    return lines;
}
