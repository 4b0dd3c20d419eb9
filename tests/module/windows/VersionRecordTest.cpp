// SPDX-License-Identifier: GPL-3.0-or-later
// The modules' version records (the VST3's and the CLAP's), read with
// Windows' own reader (version.dll), as Explorer's properties page and hosts'
// plug-in managers read them.

#include "../LoadedModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nightwell::test::windowsPath;

namespace
{
/** The whole version resource of the module, or empty. */
std::vector<unsigned char> versionResource (const std::wstring& modulePath)
{
    DWORD ignored = 0;
    const auto size = GetFileVersionInfoSizeW (modulePath.c_str(), &ignored);
    if (size == 0)
        return {};

    std::vector<unsigned char> data (size);
    if (! GetFileVersionInfoW (modulePath.c_str(), 0, size, data.data()))
        return {};
    return data;
}

/** A value of the record by its VerQueryValueW path, with its length in the
    reader's units; null when the reader finds none. */
const void* query (std::vector<unsigned char>& record, const std::wstring& path, UINT& length)
{
    void* value = nullptr;
    length = 0;
    if (! VerQueryValueW (record.data(), path.c_str(), &value, &length))
        return nullptr;
    return value;
}

class ModuleVersionRecord : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        record = versionResource (windowsPath (GetParam()));
        ASSERT_FALSE (record.empty()) << "no version record in the module (error " << GetLastError() << ")";
    }

    std::vector<unsigned char> record;
};

std::string narrow (const std::wstring& text) { return std::string (text.begin(), text.end()); }
} // namespace

INSTANTIATE_TEST_SUITE_P (Modules, ModuleVersionRecord, ::testing::Values (NIGHTWELL_VST3_BINARY, NIGHTWELL_CLAP_BINARY));

TEST_P (ModuleVersionRecord, FixedPartHoldsFileVersion0110AndNoProductVersion)
{
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*> (query (record, L"\\", length));
    ASSERT_NE (fixed, nullptr);
    ASSERT_GE (length, sizeof (VS_FIXEDFILEINFO));

    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ (HIWORD (fixed->dwFileVersionMS), 0);
    EXPECT_EQ (LOWORD (fixed->dwFileVersionMS), 1);
    EXPECT_EQ (HIWORD (fixed->dwFileVersionLS), 1);
    EXPECT_EQ (LOWORD (fixed->dwFileVersionLS), 0);
    EXPECT_EQ (fixed->dwProductVersionMS, 0u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0u);
    EXPECT_EQ (fixed->dwFileType, static_cast<DWORD> (VFT_DLL));
}

TEST_P (ModuleVersionRecord, OneTranslationUsEnglishWithCodePage1252)
{
    UINT length = 0;
    const auto* translations = static_cast<const WORD*> (query (record, L"\\VarFileInfo\\Translation", length));
    ASSERT_NE (translations, nullptr);
    ASSERT_EQ (length, 2 * sizeof (WORD));
    EXPECT_EQ (translations[0], 0x0409);
    EXPECT_EQ (translations[1], 1252);
}

TEST_P (ModuleVersionRecord, StringsNameMakerProductAndVersion)
{
    // The strings are looked up through the record's own translation, as readers do.
    UINT length = 0;
    const auto* translation = static_cast<const WORD*> (query (record, L"\\VarFileInfo\\Translation", length));
    ASSERT_NE (translation, nullptr);
    wchar_t block[64] {};
    swprintf (block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

    const struct
    {
        const wchar_t* name;
        const wchar_t* expected;
    } strings[] = {
        { L"CompanyName", L"Kestrelmoor" },
        { L"FileDescription", L"Nightwell_v0-1-1" },
        { L"FileVersion", L"0.1.1" },
        { L"ProductName", L"Nightwell_v0-1-1" },
        { L"ProductVersion", L"0.1.1" },
    };

    for (const auto& s : strings)
    {
        SCOPED_TRACE (narrow (s.name));
        const auto* value = static_cast<const wchar_t*> (query (record, block + std::wstring (s.name), length));
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (narrow (value), narrow (s.expected));
        // The reader's length counts the characters with the terminating zero.
        EXPECT_EQ (length, std::wstring (s.expected).size() + 1);
    }
}
