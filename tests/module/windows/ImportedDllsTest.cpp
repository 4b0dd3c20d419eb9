// SPDX-License-Identifier: GPL-3.0-or-later
// A host loads the module from its own folder, and a user runs the renderer
// from wherever the archive was unpacked: neither may need a DLL that Windows
// does not ship (above all the MinGW runtime: libstdc++-6.dll,
// libgcc_s_seh-1.dll, libwinpthread-1.dll). The import tables are read from
// the files themselves, both the ordinary and the delay-loaded imports.

#include "../LoadedModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
/** The DLL names a PE32+ image imports, in lower case; error says why when
    the file cannot be read as one. */
class ImportTable
{
public:
    explicit ImportTable (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        image.assign (std::istreambuf_iterator<char> (file), {});
        if (image.empty())
        {
            error = "cannot read " + path;
            return;
        }
        read();
    }

    std::set<std::string> dlls;
    std::string error;

private:
    template <typename T>
    const T* at (size_t offset) const
    {
        return offset + sizeof (T) <= image.size() ? reinterpret_cast<const T*> (image.data() + offset) : nullptr;
    }

    /** The file offset of a relative virtual address, through the section table. */
    size_t offsetOf (DWORD rva) const
    {
        for (const auto* section : sections)
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + std::max (section->Misc.VirtualSize, section->SizeOfRawData))
                return section->PointerToRawData + (rva - section->VirtualAddress);
        return image.size();
    }

    std::string nameAt (DWORD rva) const
    {
        std::string name;
        for (auto offset = offsetOf (rva); offset < image.size() && image[offset] != 0; ++offset)
            name += static_cast<char> (std::tolower (static_cast<unsigned char> (image[offset])));
        return name;
    }

    void read()
    {
        const auto* dos = at<IMAGE_DOS_HEADER> (0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
        {
            error = "no DOS header";
            return;
        }

        const auto ntOffset = static_cast<size_t> (dos->e_lfanew);
        const auto* nt = at<IMAGE_NT_HEADERS64> (ntOffset);
        if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        {
            error = "not a 64-bit PE image";
            return;
        }

        const auto sectionTable = ntOffset + offsetof (IMAGE_NT_HEADERS64, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (const auto* section = at<IMAGE_SECTION_HEADER> (sectionTable + i * sizeof (IMAGE_SECTION_HEADER)))
                sections.push_back (section);

        const auto& directories = nt->OptionalHeader.DataDirectory;

        readNames<IMAGE_IMPORT_DESCRIPTOR> (directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress,
                                            [] (const auto& d) { return d.Name; });
        readNames<IMAGE_DELAYLOAD_DESCRIPTOR> (directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress,
                                               [] (const auto& d) { return d.DllNameRVA; });
    }

    /** The DLL names of a table of descriptors that ends with one naming none. */
    template <typename Descriptor, typename NameOf>
    void readNames (DWORD tableRva, NameOf nameOf)
    {
        if (tableRva == 0)
            return;

        for (auto offset = offsetOf (tableRva);; offset += sizeof (Descriptor))
        {
            const auto* descriptor = at<Descriptor> (offset);
            if (descriptor == nullptr || nameOf (*descriptor) == 0)
                break;
            dlls.insert (nameAt (nameOf (*descriptor)));
        }
    }

    std::vector<unsigned char> image;
    std::vector<const IMAGE_SECTION_HEADER*> sections;
};

// Libraries that are part of every 64-bit Windows installation the release
// supports (Windows 10 and later, as the framework does), in lower case.
const std::set<std::string> windowsSystemDlls = {
    "advapi32.dll",
    "bcrypt.dll",
    "comctl32.dll",
    "comdlg32.dll",
    "crypt32.dll",
    "d2d1.dll",
    "d3d11.dll",
    "dbghelp.dll",
    "dcomp.dll",
    "dwmapi.dll",
    "dwrite.dll",
    "dxgi.dll",
    "gdi32.dll",
    "imm32.dll",
    "iphlpapi.dll",
    "kernel32.dll",
    "msvcrt.dll",
    "ntdll.dll",
    "ole32.dll",
    "oleaut32.dll",
    "opengl32.dll",
    "rpcrt4.dll",
    "setupapi.dll",
    "shell32.dll",
    "shlwapi.dll",
    "user32.dll",
    "uxtheme.dll",
    "version.dll",
    "winhttp.dll",
    "wininet.dll",
    "winmm.dll",
    "ws2_32.dll",
};

std::string listed (const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

std::string narrowWindowsPath (const char* path)
{
    std::string text (path);
    std::replace (text.begin(), text.end(), '/', '\\');
    return text;
}
} // namespace

TEST (ImportedDlls, ModulesAndRendererImportOnlyWhatWindowsShips)
{
    for (const auto* path : { NIGHTWELL_VST3_BINARY, NIGHTWELL_CLAP_BINARY, NIGHTWELL_RENDER_BINARY })
    {
        SCOPED_TRACE (path);
        const ImportTable imports (narrowWindowsPath (path));
        ASSERT_EQ (imports.error, "");
        ASSERT_TRUE (imports.dlls.count ("kernel32.dll")) << listed (imports.dlls);

        std::set<std::string> foreign;
        for (const auto& dll : imports.dlls)
            if (windowsSystemDlls.count (dll) == 0)
                foreign.insert (dll);

        EXPECT_TRUE (foreign.empty()) << "not shipped with Windows: " << listed (foreign);
        std::printf ("%s imports: %s\n", path, listed (imports.dlls).c_str());
    }
}
