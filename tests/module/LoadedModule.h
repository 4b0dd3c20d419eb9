// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built VST3 module, opened the way a host's module loader opens it: on
// Linux dlopen and ModuleEntry/ModuleExit, on Windows LoadLibraryW and
// InitDll/ExitDll, each found by name.

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

#if defined(_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace nightwell::test
{
#if defined(_WIN32)
/** A path of the build as Windows spells it: the build passes it with "/"
    separators, and LoadLibraryW wants "\". */
inline std::wstring windowsPath (const char* path)
{
    std::wstring wide;
    for (const char* c = path; *c != 0; ++c)
        wide += *c == '/' ? L'\\' : static_cast<wchar_t> (static_cast<unsigned char> (*c));
    return wide;
}
#endif

/** Opens the module and calls its entry function on construction; calls its
    exit function and closes it on destruction. */
class LoadedModule
{
public:
    using FactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*)();

    LoadedModule()
    {
#if defined(_WIN32)
        handle = LoadLibraryW (windowsPath (NIGHTWELL_VST3_BINARY).c_str());
        if (handle == nullptr)
        {
            error = "LoadLibraryW failed with error " + std::to_string (GetLastError());
            return;
        }

        using EntryFunction = bool (*)();
        if (auto entry = reinterpret_cast<EntryFunction> (symbol ("InitDll")))
            entered = entry();
#else
        handle = dlopen (NIGHTWELL_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }

        using EntryFunction = bool (*) (void*);
        if (auto entry = reinterpret_cast<EntryFunction> (symbol ("ModuleEntry")))
            entered = entry (handle);
#endif

        getFactory = reinterpret_cast<FactoryFunction> (symbol ("GetPluginFactory"));
    }

    ~LoadedModule()
    {
        if (handle == nullptr)
            return;

        if (! exited)
            exit();

#if defined(_WIN32)
        FreeLibrary (handle);
#else
        dlclose (handle);
#endif
    }

    /** Calls the module's exit function (once; the destructor does it when
        nobody has) and returns its answer; false when it is missing. */
    bool exit()
    {
        exited = true;
        using ExitFunction = bool (*)();
#if defined(_WIN32)
        const auto exitFunction = reinterpret_cast<ExitFunction> (symbol ("ExitDll"));
#else
        const auto exitFunction = reinterpret_cast<ExitFunction> (symbol ("ModuleExit"));
#endif
        return exitFunction != nullptr && exitFunction();
    }

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    /** An exported function by name, or null. */
    void* symbol (const char* name) const
    {
#if defined(_WIN32)
        return reinterpret_cast<void*> (GetProcAddress (handle, name));
#else
        return dlsym (handle, name);
#endif
    }

#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    std::string error;
    bool entered = false;
    FactoryFunction getFactory = nullptr;

private:
    bool exited = false;
};
} // namespace nightwell::test
