#!/usr/bin/env bash
# Compares two builds of modfix on generated mods trees on the disk, in one
# invocation: wall time, CPU time and peak memory of a run on a fresh copy,
# system calls per INI file, a second run on the tree the first run fixed and
# a read-only walk of that tree. Both builds must leave the same transcript
# and the same tree; the script stops when they don't.
#
#   bench/compare_builds.sh [options]
#
# See usage() below or bench/README.md. Not run by CI or scripts/test.sh.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/compare_builds.sh [options]

  --baseline REV     the revision to compare against (default 2cac2d7; env BASELINE)
  --candidate REV    the revision to measure (default: this checkout's working tree,
                     uncommitted changes included; env CANDIDATE)
  --mods "N ..."     sizes of the generated trees, spaces or commas between them
                     (default "2000 20000"; "" for none; env MODS)
  --large N          mods of the tree with large blend buffers (default 120, 0 for
                     none; env LARGE_MODS)
  --large-mib MIN-MAX  sizes of its blend buffers in MiB (default 16-64; env LARGE_MIB)
  --reps N           timed repetitions per tree and build (default 3; env REPS)
  --seed S           seed of the generated trees (default: make_mods_tree's)
  --jobs N           build jobs (default 6; env JOBS)
  --work DIR         folder for the trees and their copies, on the disk to measure
                     (default build/compare/work; env WORK)
  --drop-caches      empty the page cache before every measured run (needs root)
  --keep             keep the trees, the copies and the extracted baseline source
  -h, --help         this text

Builds both in release mode under build/compare/, writes the report to stdout
and to build/compare/results/report.md, the transcripts and strace summaries
beside it.
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=measuring.sh
source "$repo/bench/measuring.sh"
out=$repo/build/compare
baseline=${BASELINE:-2cac2d7}
candidate=${CANDIDATE:-}
mods_list=${MODS-2000 20000}
large_mods=${LARGE_MODS:-120}
large_mib=${LARGE_MIB:-16-64}
reps=${REPS:-3}
seed=${SEED:-}
jobs=${JOBS:-6}
work=${WORK:-$out/work}
drop_caches=0
keep=0

while (($# > 0)); do
    case $1 in
        --baseline) baseline=$2; shift 2 ;;
        --candidate) candidate=$2; shift 2 ;;
        --mods) mods_list=$2; shift 2 ;;
        --large) large_mods=$2; shift 2 ;;
        --large-mib) large_mib=$2; shift 2 ;;
        --reps) reps=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --drop-caches) drop_caches=1; shift ;;
        --keep) keep=1; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "compare_builds.sh: unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
mods_list=${mods_list//,/ }
for number in $mods_list "$large_mods" "$reps" "$jobs" ${seed:+"$seed"}; do
    if [[ ! $number =~ ^[0-9]+$ ]]; then
        echo "compare_builds.sh: not a number: $number" >&2
        exit 2
    fi
done
if ((reps < 1)); then
    echo "compare_builds.sh: --reps must be at least 1" >&2
    exit 2
fi

log() {
    printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2
}

fail() {
    printf 'compare_builds.sh: FAILED: %s\n' "$*" >&2
    exit 1
}

results=$out/results
tools=$repo/build/bench/bench
mkdir -p "$out" "$results" "$work"
work=$(cd "$work" && pwd)
copy=$work/run/mods  # every measured run works here, so that both transcripts name the same paths

cleanup() {
    if ((keep == 0)); then
        rm -rf "$work/run" "$work/trees" "$out/baseline-src" "$out/candidate-src"
        rmdir "$work" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# --- builds -------------------------------------------------------------------

rev_of() {
    git -C "$repo" rev-parse --verify --quiet "$1^{commit}" || fail "not a revision: $1"
}

# build NAME REV|"": a release build of `modfix` in build/compare/NAME, from the
# revision (extracted with git archive) or, for "", from this working tree.
build() {
    local name=$1 rev=$2 src bin=$out/$1 stamp
    if [[ -z $rev ]]; then
        src=$repo
        stamp="working tree"
    else
        src=$out/$name-src
        stamp=$rev
        rm -rf "$src"
        mkdir -p "$src"
        git -C "$repo" archive --format=tar "$rev" | tar -x -C "$src"
    fi
    # The extracted files carry the commit's time, so a build folder of another
    # revision could look up to date; and CMake keeps a folder to one source.
    # A folder made for anything else starts over.
    if [[ "$(cat "$bin/.source" 2>/dev/null)" != "$stamp" ]]; then
        rm -rf "$bin"
    fi
    log "building $name (${rev:-working tree}) in $bin"
    if grep -qs '"name": *"release"' "$src/CMakePresets.json"; then
        cmake -S "$src" --preset release -B "$bin" >"$results/$name-configure.log"
    else
        cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$results/$name-configure.log"
    fi
    cmake --build "$bin" -j "$jobs" --target modfix >"$results/$name-build.log" \
        || fail "the $name build failed; see $results/$name-build.log"
    echo "$stamp" >"$bin/.source"
}

baseline_rev=$(rev_of "$baseline")
baseline_label="baseline ${baseline_rev:0:7}"
if [[ -n $candidate ]]; then
    candidate_rev=$(rev_of "$candidate")
    candidate_label="candidate ${candidate_rev:0:7}"
else
    candidate_rev=
    candidate_label="candidate: working tree at $(git -C "$repo" rev-parse --short HEAD)"
    if [[ -n "$(git -C "$repo" status --porcelain)" ]]; then
        candidate_label+=" with changes"
    fi
fi

log "building the helpers (bench preset: make_mods_tree, read_walk, run_measured)"
(cd "$repo" && cmake --preset bench >"$results/bench-configure.log" \
    && cmake --build --preset bench -j "$jobs" --target make_mods_tree read_walk run_measured \
        >"$results/bench-build.log") || fail "the helpers did not build; see $results/bench-build.log"
build baseline "$baseline_rev"
build candidate "$candidate_rev"
declare -A program=([baseline]=$out/baseline/modfix [candidate]=$out/candidate/modfix)

have_strace=0
if command -v strace >/dev/null; then
    have_strace=1
else
    log "strace is missing: no system call counts"
fi
if ((drop_caches == 1)) && [[ ! -w /proc/sys/vm/drop_caches ]]; then
    log "--drop-caches needs root: the page cache stays as it is"
    drop_caches=0
fi

# --- measuring ----------------------------------------------------------------

# The transcript without the line that holds the run's time.
normalised() {
    sed -E 's/^Processing took [0-9]+\.[0-9]+ seconds$/Processing took #.## seconds/' "$1"
}

# same_as REFERENCE FILE WHAT: FILE becomes the reference when there is none,
# else it must equal it.
same_as() {
    if [[ ! -e $1 ]]; then
        cp "$2" "$1"
    elif ! cmp -s "$1" "$2"; then
        diff "$1" "$2" | head -n 20 >&2 || true
        fail "$3 differs from the one the tree's first run gave: compare $1 and $2"
    fi
}

fresh_copy() {
    rm -rf "$copy"
    mkdir -p "$(dirname "$copy")"
    cp -a "$1" "$copy"
    settle
}

# Dirty data out (and the cache emptied when asked), outside the timing.
settle() {
    sync
    if ((drop_caches == 1)); then
        echo 3 >/proc/sys/vm/drop_caches
    fi
}

# measure RESULT_STEM PROGRAM [ARGUMENT...]: runs PROGRAM in the copy, standard
# input from /dev/null, standard output to RESULT_STEM.out; the figures go to
# RESULT_STEM.cost. Fails unless it ends with status 0.
measure() {
    local stem=$1
    shift
    local status=0
    (cd "$copy" && "$tools/run_measured" "$stem.cost" "$@" </dev/null >"$stem.out" 2>"$stem.err") || status=$?
    if ((status != 0)); then
        tail -n 5 "$stem.out" "$stem.err" >&2 || true
        fail "$* ended with status $status (see $stem.out)"
    fi
}

declare -A values  # "tree|build|measure" -> figures of the repetitions, spaces between

add_value() {
    values[$1]="${values[$1]:-} $2"
}

# check_modfix_run STEM TREE first|second: the transcript has its summary and,
# without the time, equals that of the tree's first run of the kind; so does
# the error output.
check_modfix_run() {
    grep -q '^Processing took ' "$1.out" || fail "no summary in $1.out"
    normalised "$1.out" >"$1.norm"
    same_as "$results/$2.$3.transcript" "$1.norm" "the transcript of the $3 run"
    same_as "$results/$2.$3.stderr" "$1.err" "the error output of the $3 run"
    rm -f "$1.out" "$1.err" "$1.norm"  # equal to the references
}

# One repetition of one build on one tree.
measure_run() {  # TREE SOURCE BUILD REP
    local tree=$1 source=$2 name=$3 rep=$4 stem
    stem=$results/$tree.$name.$rep
    fresh_copy "$source"
    log "$tree: $name, repetition $rep: run"
    measure "$stem.first" "${program[$name]}"
    check_modfix_run "$stem.first" "$tree" first
    tree_manifest "$copy" >"$stem.manifest"
    same_as "$results/$tree.manifest" "$stem.manifest" "the tree the run left"
    rm -f "$stem.manifest"
    add_value "$tree|$name|time" "$(cost_of "$stem.first.cost" wall_ms)"
    add_value "$tree|$name|cpu" "$(awk '{print $1 + $2}' <<<"$(cost_of "$stem.first.cost" user_ms) $(cost_of "$stem.first.cost" system_ms)")"
    add_value "$tree|$name|rss" "$(cost_of "$stem.first.cost" max_rss_kib)"
    settle
    log "$tree: $name, repetition $rep: second run and read-only walk"
    measure "$stem.second" "${program[$name]}"
    check_modfix_run "$stem.second" "$tree" second
    add_value "$tree|$name|second" "$(cost_of "$stem.second.cost" wall_ms)"
    measure "$stem.walk" "$tools/read_walk" "$copy"
    add_value "$tree|$name|walk" "$(cost_of "$stem.walk.cost" wall_ms)"
    measure "$stem.ini-walk" "$tools/read_walk" --ini-only "$copy"
    add_value "$tree|$name|ini_walk" "$(cost_of "$stem.ini-walk.cost" wall_ms)"
    rm -f "$stem.walk.err" "$stem.ini-walk.err"
    rm -rf "$copy"
}

# The system calls of one run under strace, on a fresh copy; not timed.
count_calls() {  # TREE SOURCE BUILD
    local tree=$1 source=$2 name=$3 stem status=0 total ini clones
    stem=$results/$tree.$name.strace
    fresh_copy "$source"
    log "$tree: $name: system calls (strace)"
    (cd "$copy" && strace -f -c -o "$stem.summary" "${program[$name]}" </dev/null >"$stem.out" 2>"$stem.err") \
        || status=$?
    ((status == 0)) || fail "$name under strace ended with status $status (see $stem.out)"
    check_modfix_run "$stem" "$tree" first
    tree_manifest "$copy" >"$stem.manifest"
    same_as "$results/$tree.manifest" "$stem.manifest" "the tree the run under strace left"
    rm -f "$stem.manifest"
    rm -rf "$copy"
    total=$(awk '$NF == "total" {print $4}' "$stem.summary")
    ini=$(ini_found "$tree")
    clones=$(awk '$NF == "clone" || $NF == "clone3" {n += $4} END {print n + 0}' "$stem.summary")
    [[ -n $total && -n $ini ]] || fail "no call total or INI count in $stem.summary / $stem.out"
    ((ini > 0)) || fail "$tree: the run found no INI files"
    values[$tree|$name|calls]=$(awk -v t="$total" -v n="$ini" 'BEGIN {printf "%.1f", t / n}')
    values[$tree|$name|threads_started]=$((clones + 1))
}

# The INI files that the runs on TREE found, from the summary.
ini_found() {
    sed -nE 's/^Total files found: ([0-9]+)$/\1/p' "$results/$1.first.transcript"
}

# A table row: LABEL BASELINE CANDIDATE [FORMAT]; the ratio when both are numbers.
row() {
    local label=$1 base=$2 cand=$3 format=${4:-%.1f} ratio=
    if [[ -n $base && -n $cand ]] && awk -v b="$base" 'BEGIN {exit !(b > 0)}'; then
        ratio=$(awk -v b="$base" -v c="$cand" 'BEGIN {printf "%.2f", c / b}')
    fi
    [[ -z $base ]] || base=$(awk -v v="$base" -v f="$format" 'BEGIN {printf f, v}')
    [[ -z $cand ]] || cand=$(awk -v v="$cand" -v f="$format" 'BEGIN {printf f, v}')
    echo "| $label | ${base:-n/a} | ${cand:-n/a} | ${ratio:-} |"
}

report=$results/report.md
: >"$report"

print_table() {  # TREE DESCRIPTION SECONDS
    local tree=$1 m b c
    declare -A med
    for m in time cpu second walk ini_walk rss; do
        for b in baseline candidate; do
            med[$b|$m]=$(median "${values[$tree|$b|$m]:-}")
        done
    done
    {
        echo "### $2"
        echo
        echo "INI files found: ${values[$tree|ini]:-n/a}; medians of $reps runs, each on a fresh copy," \
            "the builds alternating; measured in $3 s."
        echo
        echo "| measure | $baseline_label | $candidate_label | candidate/baseline |"
        echo "| --- | ---: | ---: | ---: |"
        row "run, wall time (ms)" "${med[baseline|time]}" "${med[candidate|time]}"
        row "run, CPU time, user + system (ms)" "${med[baseline|cpu]}" "${med[candidate|cpu]}"
        row "second run on the fixed tree (ms)" "${med[baseline|second]}" "${med[candidate|second]}"
        row "read-only walk of the fixed tree: folders, .ini, .blend.buf (ms)" "${med[baseline|walk]}" \
            "${med[candidate|walk]}"
        row "the same walk reading only the .ini files (ms)" "${med[baseline|ini_walk]}" "${med[candidate|ini_walk]}"
        b=$(awk -v s="${med[baseline|second]}" -v w="${med[baseline|walk]}" 'BEGIN {if (w > 0) print s / w}')
        c=$(awk -v s="${med[candidate|second]}" -v w="${med[candidate|walk]}" 'BEGIN {if (w > 0) print s / w}')
        row "second run / read-only walk" "$b" "$c" "%.2f"
        b=$(awk -v s="${med[baseline|second]}" -v w="${med[baseline|ini_walk]}" 'BEGIN {if (w > 0) print s / w}')
        c=$(awk -v s="${med[candidate|second]}" -v w="${med[candidate|ini_walk]}" 'BEGIN {if (w > 0) print s / w}')
        row "second run / walk reading the .ini files" "$b" "$c" "%.2f"
        row "system calls per INI file" "${values[$tree|baseline|calls]:-}" "${values[$tree|candidate|calls]:-}"
        row "peak RSS (KiB)" "${med[baseline|rss]}" "${med[candidate|rss]}" "%.0f"
        row "threads started (clone calls under strace, plus one)" "${values[$tree|baseline|threads_started]:-}" \
            "${values[$tree|candidate|threads_started]:-}" "%.0f"
        echo "| threads (the machine's cores, nproc) | $(nproc) | $(nproc) | |"
        echo
    } | tee -a "$report"
}

# measure_tree TREE DESCRIPTION MODS [BLEND_MIB]
measure_tree() {
    local tree=$1 description=$2 source=$work/trees/$1 started rep name order arguments=()
    started=$SECONDS
    rm -f "$results/$tree".*
    rm -rf "$source"
    mkdir -p "$work/trees"
    [[ -z ${4:-} ]] || arguments=(--blend-mib "$4")
    arguments+=("$source" "$3")
    [[ -z $seed ]] || arguments+=("$seed")
    log "$tree: generating"
    description+=": $("$tools/make_mods_tree" "${arguments[@]}" | sed -E 's/^Wrote [0-9]+ mods \(([^)]*)\).*/\1/')"
    for ((rep = 1; rep <= reps; rep++)); do
        if ((rep % 2 == 1)); then order="baseline candidate"; else order="candidate baseline"; fi
        for name in $order; do
            measure_run "$tree" "$source" "$name" "$rep"
        done
    done
    if ((have_strace == 1)); then
        for name in baseline candidate; do
            count_calls "$tree" "$source" "$name"
        done
    fi
    values[$tree|ini]=$(ini_found "$tree")
    rm -rf "$source"
    print_table "$tree" "$description" "$((SECONDS - started))"
}

{
    echo "## modfix: $baseline_label against $candidate_label"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, trees in $work ($(df -PT "$work" | awk 'NR == 2 {print $2}'))."
    echo
} | tee -a "$report"

for mods in $mods_list; do
    measure_tree "mods-$mods" "$mods mods" "$mods"
done
if ((large_mods > 0)); then
    measure_tree "large-$large_mods" "$large_mods mods with $large_mib MiB blend buffers" "$large_mods" "$large_mib"
fi
log "done: $report"
