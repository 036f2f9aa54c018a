// Drives a packed service image through the service control manager:
// create, start, pause, interrogate, continue, an unknown control, stop;
// checks the states the service reports, its exit code and the log its
// events write, then deletes the service.
//
//   service_controller <service exe> <log file>     (Unix or Windows paths)
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const kServiceName = "Nemlo's Service";
int gFailures = 0;

void Check(bool ok, const std::string &what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++gFailures;
}

// Wine maps the Unix root to drive Z:.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

SERVICE_STATUS Query(SC_HANDLE service) {
    SERVICE_STATUS status{};
    QueryServiceStatus(service, &status);
    return status;
}

bool WaitFor(SC_HANDLE service, DWORD state, DWORD exitCode = ~0u) {
    for (int i = 0; i < 300; ++i) {
        SERVICE_STATUS s = Query(service);
        if (s.dwCurrentState == state && (exitCode == ~0u || s.dwWin32ExitCode == exitCode)) return true;
        Sleep(50);
    }
    return false;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str(), lines;
    for (char c : all)  // the service writes in text mode
        if (c != '\r') lines += c;
    return lines;
}

void RemoveLeftover(SC_HANDLE manager) {
    if (SC_HANDLE old = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS s;
        ControlService(old, SERVICE_CONTROL_STOP, &s);
        DeleteService(old);
        CloseServiceHandle(old);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <service exe> <log file>\n", argv[0]);
        return 2;
    }
    std::string exe = WindowsPath(argv[1]);
    std::string log = WindowsPath(argv[2]);
    DeleteFileA(log.c_str());

    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        std::printf("FAILED: OpenSCManager, error %lu\n", GetLastError());
        return 1;
    }
    RemoveLeftover(manager);
    std::string command = "\"" + exe + "\" " + log;
    SC_HANDLE service = CreateServiceA(manager, kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service) {
        std::printf("FAILED: CreateService, error %lu\n", GetLastError());
        CloseServiceHandle(manager);
        return 1;
    }

    const char *startArgs[] = {"startarg"};
    Check(StartServiceA(service, 1, startArgs) != 0, "StartService");
    Check(WaitFor(service, SERVICE_RUNNING), "running after start");
    SERVICE_STATUS s = Query(service);
    Check(s.dwServiceType == SERVICE_WIN32_OWN_PROCESS, "own-process service type");
    Check(s.dwControlsAccepted == (SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN),
          "accepts stop, pause and continue, and shutdown");

    // Running is reported before Run starts; the events log only once Run
    // has named the log file.
    bool runStarted = false;
    for (int i = 0; i < 200 && !runStarted; ++i) {
        runStarted = ReadAll(log).find("Run with arguments") != std::string::npos;
        if (!runStarted) Sleep(50);
    }
    Check(runStarted, "Run started");

    Check(ControlService(service, SERVICE_CONTROL_PAUSE, &s) != 0, "pause request");
    Check(WaitFor(service, SERVICE_PAUSED), "paused");
    Check(ControlService(service, SERVICE_CONTROL_INTERROGATE, &s) != 0 && s.dwCurrentState == SERVICE_PAUSED,
          "interrogate reports paused");
    Check(ControlService(service, SERVICE_CONTROL_CONTINUE, &s) != 0, "continue request");
    Check(WaitFor(service, SERVICE_RUNNING), "running again");
    ControlService(service, 200, &s);  // a code the service does not handle
    Sleep(200);
    Check(Query(service).dwCurrentState == SERVICE_RUNNING, "unknown control ignored");

    Check(ControlService(service, SERVICE_CONTROL_STOP, &s) != 0, "stop request");
    Check(WaitFor(service, SERVICE_STOPPED, 2), "stopped with the quit code 2 as exit code");

    // The process writes its last lines as it quits.
    std::string expected =
        "DontDaemonize before Run 1\n"
        "Run with arguments 4\n"
        "Pause 0\n"
        "Resume 0\n"
        "Stop shuttingDown 0\n"
        "Run quits, stop seen 1\n"
        "Stop shuttingDown 0\n";
    std::string got;
    for (int i = 0; i < 100 && (got = ReadAll(log)) != expected; ++i) Sleep(50);
    Check(got == expected, "events logged in order");
    if (got != expected) std::printf("--- log:\n%s--- expected:\n%s---\n", got.c_str(), expected.c_str());

    Check(DeleteService(service) != 0, "DeleteService");
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    DeleteFileA(log.c_str());
    return gFailures ? 1 : 0;
}
