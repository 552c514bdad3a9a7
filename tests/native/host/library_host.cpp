// Holds the tunnel core library in a process of its own, for tests that need a fresh one: the
// order of the first calls, what it logs, and how the process ends. Commands come one a line
// on stdin; each is answered "ok <command>" on stdout once it has returned.
//
//   loop | tunnel-loop | proxy-on | proxy-off | tunnel-on | tunnel-off | repair
//   option NAME [VALUE]     init A B C D E     property KEY     device-id     exit

#include "tesk_core.h"

#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void* library = nullptr;

template <class Fn> Fn function(const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) {
        std::cerr << "missing " << name << "\n";
        std::exit(4);
    }
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tst_native_host LIBRARY\n";
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::cerr << dlerror() << "\n";
        return 3;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string rest =
            space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "exit")
            break;
        if (command == "loop") {
            function<TunnelVoidFn>("ProxyNewLoopWithoutStatus")();
        } else if (command == "tunnel-loop") {
            function<TunnelVoidFn>("TunnelAndProxyNewLoopWithoutStatus")();
        } else if (command == "proxy-on") {
            function<TunnelVoidFn>("ProxyOn")();
        } else if (command == "proxy-off") {
            function<TunnelVoidFn>("ProxyOff")();
        } else if (command == "tunnel-on") {
            function<TunnelVoidFn>("TunnelOn")();
        } else if (command == "tunnel-off") {
            function<TunnelVoidFn>("TunnelOff")();
        } else if (command == "repair") {
            function<TunnelVoidFn>("RepairNetwork")();
        } else if (command == "option") {
            const std::size_t split = rest.find(' ');
            const std::string name = rest.substr(0, split);
            const std::string value =
                split == std::string::npos ? std::string() : rest.substr(split + 1);
            function<TunnelOptionFn>("TunnelOption")(name.c_str(), value.c_str());
        } else if (command == "init") {
            std::istringstream words(rest);
            std::vector<std::string> parts(5);
            for (std::string& part : parts)
                words >> part;
            function<TunnelInitFn>("TunnelInit")(parts[0].c_str(), parts[1].c_str(),
                                                 parts[2].c_str(), parts[3].c_str(),
                                                 parts[4].c_str());
        } else if (command == "property") {
            std::cout << "property " << function<TunnelPropertyFn>("TunnelProperty")(rest.c_str())
                      << "\n";
        } else if (command == "device-id") {
            std::cout << "device-id " << function<TunnelTextFn>("GetDeviceID")() << "\n";
        } else {
            std::cout << "unknown " << command << std::endl;
            continue;
        }
        std::cout << "ok " << command << std::endl;
    }
    // Returning from main runs the library's exit handler with whatever is still open.
    return 0;
}
