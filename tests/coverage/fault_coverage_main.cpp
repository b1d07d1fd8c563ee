// fault_coverage [RUNS_PER_CLASS [SEED [JOBS [CLASS,...]]]]: the coverage
// table of MemSift beside MATS+ and March C-, RUNS_PER_CLASS faults of each
// class (or of the classes named) on each machine, the runs shared among
// JOBS processes.
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coverage_campaign.h"

namespace {

// strtoul takes a leading minus and wraps the value, so a text starting with '-' is refused
// outright. An empty text fails too, as do trailing characters: "20x" stops at the x. value is
// written even when the result is false.
bool number(const char* text, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text != '\0' && *text != '-' && *end == '\0' && value <= max;
}

struct Job {
    int classIndex, machineIndex, run;
};

}  // namespace

int main(int argc, char** argv) {
    unsigned long runs = 20, seed = 1, jobs = 0;
    std::vector<bool> chosen(coverage::kClassCount, argc <= 4);
    if (argc > 4) {
        // The added comma ends the last name like the others: "saf,tf" becomes "saf,tf," and gives
        // two names.
        std::string names = std::string(argv[4]) + ",";
        for (size_t at = 0, comma; (comma = names.find(',', at)) != std::string::npos; at = comma + 1) {
            const std::string name = names.substr(at, comma - at);
            int c = 0;
            while (c < coverage::kClassCount &&
                   strcasecmp(name.c_str(), coverage::className(coverage::FaultClass(c))))
                ++c;
            if (c == coverage::kClassCount) {
                std::fprintf(stderr, "fault_coverage: '%s' is not a class of the table\n", name.c_str());
                return 64;
            }
            chosen[size_t(c)] = true;
        }
    }
    // An argument not given keeps its default. An explicit 0 for JOBS is refused, which leaves 0
    // free to mean one worker per online processor.
    if (argc > 5 || (argc > 1 && (!number(argv[1], 100000, runs) || runs == 0)) ||
        (argc > 2 && !number(argv[2], 0xFFFFFFFFul, seed)) ||
        (argc > 3 && (!number(argv[3], 256, jobs) || jobs == 0))) {
        std::fprintf(stderr,
                     "usage: fault_coverage [RUNS_PER_CLASS (1-100000) [SEED [JOBS (1-256) [CLASS,...]]]]\n");
        return 64;
    }
    if (jobs == 0)
        jobs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    const auto& machines = coverage::campaignMachines();
    // Built before the forks, so that an index sent back by a worker means the same job here.
    std::vector<Job> all;
    for (int c = 0; c < coverage::kClassCount; ++c) {
        for (int m = 0; m < int(machines.size()) && chosen[size_t(c)]; ++m) {
            for (int r = 0; r < int(runs); ++r)
                all.push_back({c, m, r});
        }
    }
    // Each worker runs every JOBS-th run and sends back one line a run.
    std::vector<FILE*> pipes;
    std::vector<pid_t> workers;
    for (unsigned long w = 0; w < jobs; ++w) {
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("fault_coverage: pipe");
            return 71;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fault_coverage: fork");
            return 71;
        }
        if (pid == 0) {
            close(fds[0]);
            FILE* out = fdopen(fds[1], "w");
            // With 4 jobs, worker 1 takes entries 1, 5, 9 and so on, which spreads the runs of one
            // class over the workers.
            for (size_t i = w; i < all.size(); i += jobs) {
                const Job& j = all[i];
                const coverage::RunOutcome o =
                    coverage::runOne(coverage::FaultClass(j.classIndex), machines[size_t(j.machineIndex)],
                                     uint32_t(seed), j.run);
                if (!o.setupError.empty()) {
                    std::fprintf(stderr, "fault_coverage: %s\n", o.setupError.c_str());
                    // Lines still buffered in out are lost here; the parent returns 70 all the
                    // same, since this run never arrives.
                    _exit(70);
                }
                // The ten flags must keep the order in which the parent reads them into v.
                std::fprintf(out, "%zu %d %d %d %d %d %d %d %d %d %d\t%s\t%s\n", i, o.matsPlus, o.marchCMinus,
                             o.memsift1, o.memsift2, o.crashed, o.bankNamed, o.bitsNamed, o.bankDocumented,
                             o.memsiftM, o.marchNamed, o.crash.c_str(), o.spec.c_str());
            }
            // _exit flushes no stdio buffer, so out must be closed first.
            std::fclose(out);
            _exit(0);
        }
        // While any process holds this write end open, fgets below never meets end of file.
        // Closing it before the next fork also keeps later workers from inheriting it.
        close(fds[1]);
        pipes.push_back(fdopen(fds[0], "r"));
        workers.push_back(pid);
    }
    coverage::Table table;
    size_t received = 0;
    // A later worker whose pipe is full waits its turn, and outcomes reach the table worker by
    // worker, not in list order.
    for (FILE* in : pipes) {
        char line[4096];
        while (std::fgets(line, sizeof line, in)) {
            size_t i = 0;
            int v[10] = {};
            // Eleven fields: the index and ten flags. A line that does not parse is dropped
            // uncounted, and shows in the total below.
            if (std::sscanf(line, "%zu %d %d %d %d %d %d %d %d %d %d", &i, &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7], &v[8], &v[9]) != 11 ||
                i >= all.size())
                continue;
            coverage::RunOutcome o;
            o.matsPlus = v[0];
            o.marchCMinus = v[1];
            o.memsift1 = v[2];
            o.memsift2 = v[3];
            o.crashed = v[4];
            o.bankNamed = v[5];
            o.bitsNamed = v[6];
            o.bankDocumented = v[7];
            o.memsiftM = v[8];
            o.marchNamed = v[9];
            // The crash's reason, then the fault.
            if (const char* tab = std::strchr(line, '\t')) {
                std::string rest = tab + 1;
                if (!rest.empty() && rest.back() == '\n')
                    rest.pop_back();
                // Split at the last tab, so a crash text may itself hold tabs but a spec may not.
                // Without a crash, rest starts with the tab: split is 0 and crash stays empty.
                const size_t split = rest.rfind('\t');
                o.crash = rest.substr(0, split);
                o.spec = split == std::string::npos ? std::string() : rest.substr(split + 1);
            }
            const Job& j = all[i];
            coverage::addOutcome(table, coverage::FaultClass(j.classIndex), o,
                                 machines[size_t(j.machineIndex)] + " run " + std::to_string(j.run));
            ++received;
        }
        std::fclose(in);
    }
    int status = 0;
    // Wait only after the pipes are drained: a worker blocked on a full pipe could not exit.
    for (pid_t pid : workers) {
        int ws = 0;
        waitpid(pid, &ws, 0);
        if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0)
            status = 70;
    }
    // With runs missing, no table is printed. If all came back but a worker failed, the table is
    // printed and the status is still 70.
    if (received != all.size()) {
        std::fprintf(stderr, "fault_coverage: %zu of %zu runs came back\n", received, all.size());
        return 70;
    }
    std::fputs(coverage::tableText(table).c_str(), stdout);
    return status;
}
