# SPDX-License-Identifier: GPL-3.0-or-later
# Finds the Debian package archive this machine's apt uses, so that the
# scripts that download Debian 11 packages with an apt configuration of their
# own (make-sysroot.sh, make-debian11-root.sh) follow the machine's mirror,
# whether Debian's own, another one or a local one. Sourced by them.
#
#   debian_archive [ETC]   prints the archive's address: NIGHTWELL_DEBIAN_ARCHIVE
#                          when set, else the first Debian archive among the
#                          machine's apt sources (ETC/apt, default /etc/apt);
#                          fails with one line when there is none.
#   debian_archive_in_sources CODENAME FILE...
#                          prints the first Debian archive in the source FILEs,
#                          one-line (.list) or deb822 (.sources) files, in order.
#
# An entry counts as the Debian archive when it is enabled, of type deb, with
# the component main and a suite that is a Debian release: the machine's own
# (CODENAME, from os-release on Debian) or stable, testing, unstable, sid,
# oldstable, each possibly with -updates. So the security archive, whose
# suites end in -security, and other vendors' sources (their own suites) are
# passed over; a CD-ROM entry is too, as it serves only its own release.

debian_archive_in_sources() {
    local codename="$1"
    shift
    [ "$#" -gt 0 ] || return 1
    awk -v codename="$codename" '
        function release(suite) {
            sub(/-updates$/, "", suite)
            return (codename != "" && suite == codename) || suite ~ /^(stable|testing|unstable|sid|oldstable)$/
        }
        function has(list, word,    n, words, i) {
            n = split(trim(list), words, /[ \t]+/)
            for (i = 1; i <= n; ++i)
                if (words[i] == word)
                    return 1
            return 0
        }
        function any_release(list,    n, words, i) {
            n = split(trim(list), words, /[ \t]+/)
            for (i = 1; i <= n; ++i)
                if (release(words[i]))
                    return 1
            return 0
        }
        function consider(types, uri, suites, components, enabled) {
            if (found || uri == "" || uri ~ /^cdrom:/ || tolower(enabled) == "no")
                return
            if (has(types, "deb") && has(components, "main") && any_release(suites)) {
                sub(/\/+$/, "", uri)
                print uri
                found = 1
            }
        }
        # The stanza of a deb822 file read so far.
        function end_stanza() {
            if (in_stanza)
                consider(field["types"], first_word(field["uris"]), field["suites"], field["components"], field["enabled"])
            delete field
            in_stanza = 0
            key = ""
        }
        function first_word(list,    words) {
            split(trim(list), words, /[ \t]+/)
            return words[1]
        }
        function trim(text) {
            sub(/^[ \t]+/, "", text)
            sub(/[ \t\r]+$/, "", text)
            return text
        }
        FNR == 1 {
            end_stanza()
            deb822 = FILENAME ~ /\.sources$/
        }
        deb822 {
            if ($0 ~ /^#/)
                next
            if ($0 ~ /^[ \t]*$/) {
                end_stanza()
                next
            }
            # A continuation line adds to the field before it.
            if ($0 ~ /^[ \t]/) {
                if (key != "")
                    field[key] = field[key] " " trim($0)
                next
            }
            colon = index($0, ":")
            if (colon == 0)
                next
            key = tolower(trim(substr($0, 1, colon - 1)))
            field[key] = trim(substr($0, colon + 1))
            in_stanza = 1
            next
        }
        {
            line = $0
            sub(/#.*/, "", line)
            line = trim(line)
            if (line == "")
                next
            type = line
            sub(/[ \t].*/, "", type)
            rest = trim(substr(line, length(type) + 1))
            # Options in brackets may hold spaces.
            if (substr(rest, 1, 1) == "[") {
                close_bracket = index(rest, "]")
                if (close_bracket == 0)
                    next
                rest = trim(substr(rest, close_bracket + 1))
            }
            n = split(rest, words, /[ \t]+/)
            if (n < 3)
                next
            components = ""
            for (i = 3; i <= n; ++i)
                components = components " " words[i]
            consider(type, words[1], words[2], trim(components), "yes")
        }
        END {
            end_stanza()
            exit found ? 0 : 1
        }
    ' "$@"
}

debian_archive() {
    if [ -n "${NIGHTWELL_DEBIAN_ARCHIVE:-}" ]; then
        echo "${NIGHTWELL_DEBIAN_ARCHIVE%/}"
        return 0
    fi

    local etc="${1:-/etc}"
    local codename=""
    if [ -f "$etc/os-release" ]; then
        codename="$(. "$etc/os-release" && [ "${ID:-}" = debian ] && echo "${VERSION_CODENAME:-}" || true)"
    fi

    # apt reads sources.list first, then the files of sources.list.d in the
    # order of their names, whichever format.
    local files=() file
    [ ! -f "$etc/apt/sources.list" ] || files+=("$etc/apt/sources.list")
    while IFS= read -r file; do
        files+=("$file")
    done < <(find "$etc/apt/sources.list.d" -maxdepth 1 -type f \( -name '*.list' -o -name '*.sources' \) 2>/dev/null | LC_ALL=C sort)

    if ! debian_archive_in_sources "$codename" "${files[@]}"; then
        echo "${0##*/}: no Debian archive among the apt sources in $etc/apt; name one with NIGHTWELL_DEBIAN_ARCHIVE (the address of a Debian mirror)" >&2
        return 1
    fi
}
