# shellcheck shell=bash
# Shell functions that the measuring scripts of bench/ share; sourced, not run.

# tree_manifest DIR: a sorted list of every entry below DIR: type, permission
# bits, owner and group and, for files, size and content hash; for links the
# target. Times and link counts are left out, as they differ between any two
# runs; so is the run time in the report file that a run leaves in DIR
# (modfix-log.txt), whose content is hashed with that time masked.
tree_manifest() {
    (
        cd "$1" || exit 1
        find . -mindepth 1 ! -path ./modfix-log.txt \( -type l -printf '%P\tlink -> %l\n' \) \
            -o ! -path ./modfix-log.txt \( -type f -printf '%P\tfile %m %u:%g %s\n' \) \
            -o ! -path ./modfix-log.txt -printf '%P\t%y %m %u:%g\n'
        find . -type f ! -path ./modfix-log.txt -print0 | xargs -0 -r -P 4 -n 256 b2sum -l 256 \
            | sed -E 's|^([0-9a-f]+)  \./(.*)$|\2\tb2 \1|'
        if [[ -f modfix-log.txt ]]; then
            printf 'modfix-log.txt\treport %s\n' "$(find . -maxdepth 1 -name modfix-log.txt -printf '%m %u:%g')"
            printf 'modfix-log.txt\tb2 %s\n' "$(sed -E 's/^Processing took [0-9]+\.[0-9]+ seconds/Processing took #.## seconds/' \
                modfix-log.txt | b2sum -l 256 | cut -d' ' -f1)"
        fi
    ) | LC_ALL=C sort
}

# median "V1 V2 ...": the median of the numbers (the mean of the middle two
# for an even count); nothing for none.
median() {
    tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g \
        | awk '{v[NR] = $1} END {if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# cost_of FILE KEY: the number after "KEY=" in the one-line FILE that
# run_measured (or floor_run) writes.
cost_of() {
    sed -nE "s/.*\\b$2=([0-9.]+).*/\\1/p" "$1"
}
