; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows x64 installer: the VST3 bundle into the 64-bit Common Files
; VST3 folder, the CLAP module into the 64-bit Common Files CLAP folder,
; nightwell-render.exe and the uninstaller into
; Program Files\<publisher>\<product>, and an entry in Windows' list of
; installed programs. Built by scripts/build-windows.sh, which passes the
; identity and the paths of the stripped files:
;
;   makensis -DPRODUCT=... -DPLUGIN_NAME=... -DVERSION=... -DPUBLISHER=...
;            -DBUNDLE=<folder NAME.vst3> -DCLAP=<Nightwell.clap>
;            -DRENDERER=<nightwell-render.exe> -DLICENCES=<folder> -DOUTFILE=<setup.exe> nightwell.nsi
;
; The licences folder holds LICENSING.txt (what is under which licence,
; shown before installing), GPL-3.0.txt and AGPL-3.0.txt; all three are
; installed beside the renderer.
;
; The uninstaller removes what the installer put there and nothing else: the
; plug-in's data folder (its Presets, possibly inside the publisher's folder)
; belongs to the user and stays.

!macro RequireDefine name
    !ifndef ${name}
        !error "${name} is not defined: pass -D${name}=... (scripts/build-windows.sh does)"
    !endif
!macroend
!insertmacro RequireDefine PRODUCT
!insertmacro RequireDefine PLUGIN_NAME
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine PUBLISHER
!insertmacro RequireDefine BUNDLE
!insertmacro RequireDefine CLAP
!insertmacro RequireDefine RENDERER
!insertmacro RequireDefine LICENCES
!insertmacro RequireDefine OUTFILE

; A 64-bit installer: the files it installs are 64-bit only, and the 32-bit
; stub does not start under a 64-bit-only Wine.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WinVer.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PUBLISHER} ${PRODUCT}"
!define VST3_FOLDER "$COMMONFILES64\VST3"
!define BUNDLE_FOLDER "${VST3_FOLDER}\${PLUGIN_NAME}.vst3"
; CLAP hosts look for modules in the Common Files CLAP folder.
!define CLAP_FOLDER "$COMMONFILES64\CLAP"
!define CLAP_MODULE "${CLAP_FOLDER}\Nightwell.clap"
!define PUBLISHER_FOLDER "$PROGRAMFILES64\${PUBLISHER}"
!define PROGRAM_FOLDER "${PUBLISHER_FOLDER}\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"
; Set in the uninstall key when the installer made the folder, so that the
; uninstaller removes (when empty) only folders that did not exist before.
!define MADE_VST3_FOLDER "MadeVst3Folder"
!define MADE_CLAP_FOLDER "MadeClapFolder"
!define MADE_PUBLISHER_FOLDER "MadePublisherFolder"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FOLDER}"
ShowInstDetails show
ShowUninstDetails show

LicenseData "${LICENCES}\LICENSING.txt"
Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    ; A 64-bit installer cannot start on 32-bit Windows at all (Windows says
    ; so itself); the check stays so that a build with a 32-bit stub refuses
    ; there too instead of installing a module no host could load.
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is a 64-bit plug-in and needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    ; The framework the modules are built on supports Windows 10 and later;
    ; they load libraries older systems lack (DirectComposition, Direct2D 1.3).
    ; 10240 is the first Windows 10 build.
    ${IfNot} ${AtLeastBuild} 10240
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs Windows 10 or later." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    ; The folders are fixed: hosts look for the bundle in the Common Files
    ; VST3 folder and for the CLAP in the Common Files CLAP folder, and the
    ; uninstaller knows where everything went.
    StrCpy $INSTDIR "${PROGRAM_FOLDER}"
FunctionEnd

; RememberMadeFolder folder value: sets value in the uninstall key to 1 when
; folder does not exist yet (this install is about to make it); keeps what an
; earlier install recorded otherwise.
!macro RememberMadeFolder folder value
    ${IfNot} ${FileExists} "${folder}\*.*"
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${value}" 1
    ${EndIf}
!macroend

Section "Install"
    SetRegView 64
    !insertmacro RememberMadeFolder "${VST3_FOLDER}" "${MADE_VST3_FOLDER}"
    !insertmacro RememberMadeFolder "${CLAP_FOLDER}" "${MADE_CLAP_FOLDER}"
    !insertmacro RememberMadeFolder "${PUBLISHER_FOLDER}" "${MADE_PUBLISHER_FOLDER}"

    ; The bundle is replaced as a whole, so nothing of an earlier version
    ; stays inside it (an old bundle could also be a single module file).
    RMDir /r "${BUNDLE_FOLDER}"
    Delete "${BUNDLE_FOLDER}"
    SetOutPath "${VST3_FOLDER}"
    File /r "${BUNDLE}"

    ; The CLAP is one module file, which replaces an earlier one.
    SetOutPath "${CLAP_FOLDER}"
    File "${CLAP}"

    SetOutPath "$INSTDIR"
    File "${RENDERER}"
    File "${LICENCES}\LICENSING.txt" "${LICENCES}\GPL-3.0.txt" "${LICENCES}\AGPL-3.0.txt"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; What was installed, in KB: the bundle, the CLAP and the program folder's files.
    ${GetSize} "${BUNDLE_FOLDER}" "/S=0K" $0 $1 $2
    ${GetSize} "${CLAP_FOLDER}" "/M=Nightwell.clap /S=0K /G=0" $5 $1 $2
    IntOp $0 $0 + $5
    ${GetSize} "$INSTDIR" "/M=nightwell-render.exe /S=0K /G=0" $3 $1 $2
    ${GetSize} "$INSTDIR" "/M=${UNINSTALLER} /S=0K /G=0" $4 $1 $2
    IntOp $0 $0 + $3
    IntOp $0 $0 + $4
    ${GetSize} "$INSTDIR" "/M=*.txt /S=0K /G=0" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    RMDir /r "${BUNDLE_FOLDER}"
    Delete "${CLAP_MODULE}"
    Delete "${PROGRAM_FOLDER}\nightwell-render.exe"
    Delete "${PROGRAM_FOLDER}\LICENSING.txt"
    Delete "${PROGRAM_FOLDER}\GPL-3.0.txt"
    Delete "${PROGRAM_FOLDER}\AGPL-3.0.txt"
    Delete "${PROGRAM_FOLDER}\${UNINSTALLER}"
    RMDir "${PROGRAM_FOLDER}"

    ; Folders this product made go when they are empty; the publisher's
    ; folder is not empty while the plug-in's data folder is in it.
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "${MADE_PUBLISHER_FOLDER}"
    ${If} $0 = 1
        RMDir "${PUBLISHER_FOLDER}"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "${MADE_VST3_FOLDER}"
    ${If} $0 = 1
        RMDir "${VST3_FOLDER}"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "${MADE_CLAP_FOLDER}"
    ${If} $0 = 1
        RMDir "${CLAP_FOLDER}"
    ${EndIf}

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
