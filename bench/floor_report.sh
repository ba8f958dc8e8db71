#!/usr/bin/env bash
# Holds one build of modfix against the floor of its work on generated mods
# trees on the disk: a first run against floor_run doing only the file work
# that the run can't avoid, a second run on the fixed tree against floor_run's
# read-only walk, system calls per INI file of both, and peak memory from the
# smallest to the largest tree; each with the given thread count and on one
# core.
#
#   bench/floor_report.sh [options]
#
# See usage() below or bench/README.md. Not run by CI or scripts/test.sh.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/floor_report.sh [options]

  --program PATH     the modfix to measure (default: build/release/modfix, built
                     from this working tree with the release preset; env PROGRAM)
  --mods "N ..."     sizes of the generated trees, spaces or commas between them
                     (default "2000 20000"; env MODS)
  --threads N        floor_run's threads, the pass's thread count (default 8; env THREADS)
  --reps N           timed repetitions per tree and variant (default 3; env REPS)
  --seed S           seed of the generated trees (default: make_mods_tree's)
  --jobs N           build jobs (default 6; env JOBS)
  --work DIR         folder for the trees and their copies, on the disk to measure
                     (default build/floor/work; env WORK)
  --no-strace        no system call counts (they take about as long as the rest:
                     minutes for 2,000 mods, much longer for 20,000)
  --keep             keep the trees and the copies
  -h, --help         this text

"One core" runs modfix under taskset -c 0 and floor_run with one thread.
Writes the report to stdout and to build/floor/results/report.md, the strace
summaries beside it.
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=measuring.sh
source "$repo/bench/measuring.sh"
out=$repo/build/floor
program=${PROGRAM:-}
mods_list=${MODS-2000 20000}
threads=${THREADS:-8}
reps=${REPS:-3}
seed=${SEED:-}
jobs=${JOBS:-6}
work=${WORK:-$out/work}
keep=0
use_strace=1

while (($# > 0)); do
    case $1 in
        --program) program=$2; shift 2 ;;
        --mods) mods_list=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --reps) reps=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --no-strace) use_strace=0; shift ;;
        --keep) keep=1; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "floor_report.sh: unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
mods_list=${mods_list//,/ }
for number in $mods_list "$threads" "$reps" "$jobs" ${seed:+"$seed"}; do
    if [[ ! $number =~ ^[0-9]+$ ]]; then
        echo "floor_report.sh: not a number: $number" >&2
        exit 2
    fi
done
if ((reps < 1 || threads < 1)); then
    echo "floor_report.sh: --reps and --threads must be at least 1" >&2
    exit 2
fi
if ((use_strace == 1)) && ! command -v strace >/dev/null; then
    echo "floor_report.sh: strace is missing (or use --no-strace)" >&2
    exit 2
fi
command -v taskset >/dev/null || { echo "floor_report.sh: taskset is missing" >&2; exit 2; }

log() {
    printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2
}

fail() {
    printf 'floor_report.sh: FAILED: %s\n' "$*" >&2
    exit 1
}

results=$out/results
tools=$repo/build/bench/bench
mkdir -p "$out" "$results" "$work"
work=$(cd "$work" && pwd)
copy=$work/run/mods  # every measured run works here

cleanup() {
    if ((keep == 0)); then
        rm -rf "$work/run" "$work/trees" "$work/reference"
        rmdir "$work" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# --- builds -------------------------------------------------------------------

log "building the helpers (bench preset: make_mods_tree, read_walk, run_measured, floor_run)"
(cd "$repo" && cmake --preset bench >"$results/bench-configure.log" \
    && cmake --build --preset bench -j "$jobs" --target make_mods_tree read_walk run_measured floor_run \
        >"$results/bench-build.log") || fail "the helpers did not build; see $results/bench-build.log"
if [[ -z $program ]]; then
    log "building modfix (release preset, this working tree)"
    (cd "$repo" && cmake --preset release >"$results/release-configure.log" \
        && cmake --build --preset release -j "$jobs" --target modfix >"$results/release-build.log") \
        || fail "modfix did not build; see $results/release-build.log"
    program=$repo/build/release/modfix
    label="modfix: working tree at $(git -C "$repo" rev-parse --short HEAD)"
    [[ -z "$(git -C "$repo" status --porcelain)" ]] || label+=" with changes"
else
    program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
    label="modfix: $program"
fi
[[ -x $program ]] || fail "no program at $program"

# --- measuring ----------------------------------------------------------------

settle() {
    sync
}

fresh_copy() {
    rm -rf "$copy"
    mkdir -p "$(dirname "$copy")"
    cp -a "$1" "$copy"
    settle
}

# measure RESULT_STEM COMMAND...: runs COMMAND in the copy under run_measured,
# standard input from /dev/null, standard output to RESULT_STEM.out, the
# figures to RESULT_STEM.cost. Fails unless it ends with status 0.
measure() {
    local stem=$1 status=0
    shift
    (cd "$copy" && "$tools/run_measured" "$stem.cost" "$@" </dev/null >"$stem.out" 2>"$stem.err") || status=$?
    if ((status != 0)); then
        tail -n 5 "$stem.out" "$stem.err" >&2 || true
        fail "$* ended with status $status (see $stem.out)"
    fi
}

# count RESULT_STEM PIN COMMAND...: runs COMMAND in the copy under strace -f
# -c, under taskset -c 0 when PIN is "one"; the summary goes to
# RESULT_STEM.summary.
count() {
    local stem=$1 pin=() status=0
    [[ $2 != one ]] || pin=(taskset -c 0)
    shift 2
    (cd "$copy" && "${pin[@]}" strace -f -c -o "$stem.summary" "$@" </dev/null >"$stem.out" 2>"$stem.err") \
        || status=$?
    ((status == 0)) || fail "$* under strace ended with status $status (see $stem.out)"
}

declare -A values  # "tree|variant|measure" -> figures of the repetitions, spaces between

add_value() {
    values[$1]="${values[$1]:-} $2"
}

add_cpu() {  # KEY FILE USER_KEY SYSTEM_KEY
    add_value "$1_user" "$(cost_of "$2" "$3")"
    add_value "$1_system" "$(cost_of "$2" "$4")"
}

# The commands of each variant: "many" is the given thread count, "one" one
# core (modfix under taskset -c 0, floor_run with one thread).
modfix_command() {  # VARIANT
    if [[ $1 == one ]]; then
        echo taskset -c 0 "$program"
    else
        echo "$program"
    fi
}
floor_threads() {  # VARIANT
    if [[ $1 == one ]]; then echo 1; else echo "$threads"; fi
}

# One repetition of modfix: a first run on a fresh copy, a second run on the
# tree it fixed; with the thread count, also the read-only walks of that tree.
measure_modfix() {  # TREE SOURCE VARIANT REP
    local tree=$1 source=$2 variant=$3 rep=$4 stem command
    stem=$results/$tree.modfix-$variant.$rep
    read -ra command <<<"$(modfix_command "$variant")"
    fresh_copy "$source"
    log "$tree: modfix ($variant), repetition $rep: first and second run"
    measure "$stem.first" "${command[@]}"
    grep -q '^Processing took ' "$stem.first.out" || fail "no summary in $stem.first.out"
    add_value "$tree|$variant|first" "$(cost_of "$stem.first.cost" wall_ms)"
    add_value "$tree|$variant|rss" "$(cost_of "$stem.first.cost" max_rss_kib)"
    add_cpu "$tree|$variant|first" "$stem.first.cost" user_ms system_ms
    settle
    measure "$stem.second" "${command[@]}"
    add_value "$tree|$variant|second" "$(cost_of "$stem.second.cost" wall_ms)"
    add_cpu "$tree|$variant|second" "$stem.second.cost" user_ms system_ms
    measure "$stem.walk" "$tools/floor_run" --threads "$(floor_threads "$variant")" "$copy"
    add_value "$tree|$variant|floor_walk" "$(cost_of "$stem.walk.out" work_ms)"
    add_cpu "$tree|$variant|floor_walk" "$stem.walk.out" work_user_ms work_system_ms
    if [[ $variant == many ]]; then
        measure "$stem.ini-walk" "$tools/read_walk" --ini-only "$copy"
        add_value "$tree|$variant|read_walk" "$(cost_of "$stem.ini-walk.cost" wall_ms)"
    fi
    rm -f "$stem".*.out "$stem".*.err
    rm -rf "$copy"
}

# One repetition of the floor of a first run, on a fresh copy; the first
# repetition checks that it left the tree that modfix left.
measure_floor() {  # TREE SOURCE VARIANT REP
    local tree=$1 source=$2 variant=$3 rep=$4 stem
    stem=$results/$tree.floor-$variant.$rep
    fresh_copy "$source"
    log "$tree: floor ($variant), repetition $rep"
    measure "$stem" "$tools/floor_run" --threads "$(floor_threads "$variant")" "$copy" "$work/reference/$tree"
    add_value "$tree|$variant|floor" "$(cost_of "$stem.out" work_ms)"
    add_cpu "$tree|$variant|floor" "$stem.out" work_user_ms work_system_ms
    if ((rep == 1)); then
        tree_manifest "$copy" >"$stem.manifest"
        if ! cmp -s "$results/$tree.manifest" "$stem.manifest"; then
            diff "$results/$tree.manifest" "$stem.manifest" | head -n 20 >&2 || true
            fail "floor_run left another tree than modfix: compare $results/$tree.manifest and $stem.manifest"
        fi
        rm -f "$stem.manifest"
    fi
    rm -f "$stem.out" "$stem.err"
    rm -rf "$copy"
}

total_calls() {  # SUMMARY
    awk '$NF == "total" {print $4}' "$1"
}

# The system calls of each variant: modfix's first and second run, the
# floor's first run (less those of loading the reference) and its read-only
# walk of the fixed tree.
count_calls() {  # TREE SOURCE VARIANT
    local tree=$1 source=$2 variant=$3 stem floor_threads ini load m total
    stem=$results/$tree.$variant.strace
    floor_threads=$(floor_threads "$variant")
    ini=${values[$tree|ini]}
    log "$tree: system calls ($variant, strace)"
    fresh_copy "$source"
    count "$stem.modfix-first" "$variant" "$program"
    count "$stem.modfix-second" "$variant" "$program"
    values[$tree|$variant|threads_started]=$(($(awk '$NF == "clone" || $NF == "clone3" {n += $4} END {print n + 0}' \
        "$stem.modfix-first.summary") + 1))
    fresh_copy "$source"
    count "$stem.floor-load" "$variant" "$tools/floor_run" --load-only "$copy" "$work/reference/$tree"
    count "$stem.floor-first" "$variant" "$tools/floor_run" --threads "$floor_threads" "$copy" "$work/reference/$tree"
    count "$stem.floor-second" "$variant" "$tools/floor_run" --threads "$floor_threads" "$copy"
    rm -rf "$copy"
    rm -f "$stem".*.out "$stem".*.err
    load=$(total_calls "$stem.floor-load.summary")
    for m in modfix-first modfix-second floor-first floor-second; do
        total=$(total_calls "$stem.$m.summary")
        [[ $m != floor-first ]] || total=$((total - load))
        values[$tree|$variant|calls-$m]=$(awk -v t="$total" -v n="$ini" 'BEGIN {printf "%.1f", t / n}')
    done
    calls_by_name "$stem" "$ini" >"$stem.by-call.md"
}

# A table of the system calls per INI file by name, for the four summaries
# of STEM, the floor's loading taken off its first run.
calls_by_name() {  # STEM INI
    echo "| system call | modfix, first run | floor, first run | modfix, second run | floor, second run |"
    echo "| --- | ---: | ---: | ---: | ---: |"
    awk -v n="$2" '
        FNR == 1 {file++}
        $NF == "total" || $1 ~ /^[%-]/ || NF < 5 {next}
        {calls[file, $NF] += $4; names[$NF] = 1}
        END {
            for (name in names) {
                printf "| %s | %.2f | %.2f | %.2f | %.2f |\n", name, calls[1, name] / n,
                    (calls[4, name] - calls[5, name]) / n, calls[2, name] / n, calls[3, name] / n
            }
        }' "$1.modfix-first.summary" "$1.modfix-second.summary" "$1.floor-second.summary" \
        "$1.floor-first.summary" "$1.floor-load.summary" | sort -t '|' -k3,3gr
}

ratio() {  # NUMERATOR DENOMINATOR
    awk -v a="$1" -v b="$2" 'BEGIN {if (a != "" && b > 0) printf "%.2f", a / b}'
}

number() {  # VALUE [FORMAT]
    [[ -z $1 ]] || awk -v v="$1" -v f="${2:-%.1f}" 'BEGIN {printf f, v}'
}

cpu() {  # USER SYSTEM
    echo "$(number "$1" %.0f) / $(number "$2" %.0f)"
}

report=$results/report.md
: >"$report"

print_table() {  # TREE DESCRIPTION SECONDS
    local tree=$1 v m
    declare -A med
    for v in many one; do
        for m in first second floor floor_walk read_walk rss first_user first_system second_user second_system \
            floor_user floor_system floor_walk_user floor_walk_system; do
            med[$v|$m]=$(median "${values[$tree|$v|$m]:-}")
        done
    done
    {
        echo "### $2"
        echo
        echo "INI files found: ${values[$tree|ini]}; medians of $reps runs, each on a fresh copy," \
            "the variants alternating; measured in $3 s. Floor times are floor_run's own work_ms."
        echo
        echo "| measure | $threads threads | one core | target |"
        echo "| --- | ---: | ---: | --- |"
        echo "| modfix, first run (ms) | $(number "${med[many|first]}") | $(number "${med[one|first]}") | |"
        echo "| floor, first run (ms) | $(number "${med[many|floor]}") | $(number "${med[one|floor]}") | |"
        echo "| modfix, first run, CPU user / system (ms) | $(cpu "${med[many|first_user]}" "${med[many|first_system]}") |" \
            "$(cpu "${med[one|first_user]}" "${med[one|first_system]}") | |"
        echo "| floor, first run, CPU user / system (ms) | $(cpu "${med[many|floor_user]}" "${med[many|floor_system]}") |" \
            "$(cpu "${med[one|floor_user]}" "${med[one|floor_system]}") | |"
        echo "| **first run / floor** | $(ratio "${med[many|first]}" "${med[many|floor]}") |" \
            "$(ratio "${med[one|first]}" "${med[one|floor]}") | ≤ 1.25 |"
        echo "| modfix, second run on the fixed tree (ms) | $(number "${med[many|second]}") |" \
            "$(number "${med[one|second]}") | |"
        echo "| floor, read-only walk of the fixed tree (ms) | $(number "${med[many|floor_walk]}") |" \
            "$(number "${med[one|floor_walk]}") | |"
        echo "| modfix, second run, CPU user / system (ms) |" \
            "$(cpu "${med[many|second_user]}" "${med[many|second_system]}") |" \
            "$(cpu "${med[one|second_user]}" "${med[one|second_system]}") | |"
        echo "| floor, read-only walk, CPU user / system (ms) |" \
            "$(cpu "${med[many|floor_walk_user]}" "${med[many|floor_walk_system]}") |" \
            "$(cpu "${med[one|floor_walk_user]}" "${med[one|floor_walk_system]}") | |"
        echo "| **second run / floor's read-only walk** | $(ratio "${med[many|second]}" "${med[many|floor_walk]}") |" \
            "$(ratio "${med[one|second]}" "${med[one|floor_walk]}") | ≤ 1.5 |"
        echo "| read_walk --ini-only, one thread (ms) | $(number "${med[many|read_walk]}") | | |"
        echo "| second run / read_walk --ini-only | $(ratio "${med[many|second]}" "${med[many|read_walk]}") |" \
            "$(ratio "${med[one|second]}" "${med[many|read_walk]}") | |"
        echo "| **modfix, system calls per INI file, first run** | ${values[$tree|many|calls-modfix-first]:-n/a} |" \
            "${values[$tree|one|calls-modfix-first]:-n/a} | ≤ 30 |"
        echo "| floor, the same | ${values[$tree|many|calls-floor-first]:-n/a} | ${values[$tree|one|calls-floor-first]:-n/a} | |"
        echo "| **modfix, system calls per INI file, second run** | ${values[$tree|many|calls-modfix-second]:-n/a} |" \
            "${values[$tree|one|calls-modfix-second]:-n/a} | ≤ 18 |"
        echo "| floor, the same | ${values[$tree|many|calls-floor-second]:-n/a} |" \
            "${values[$tree|one|calls-floor-second]:-n/a} | |"
        echo "| modfix, threads started (clone calls under strace, plus one) |" \
            "${values[$tree|many|threads_started]:-n/a} | ${values[$tree|one|threads_started]:-n/a} | 1 on one core |"
        echo "| modfix, peak RSS of the first run (KiB) | $(number "${med[many|rss]}" %.0f) |" \
            "$(number "${med[one|rss]}" %.0f) | |"
        echo
        if ((use_strace == 1)); then
            echo "System calls per INI file by name, $threads threads (the summaries are in $(basename "$results")/):"
            echo
            cat "$results/$tree.many.strace.by-call.md"
            echo
        fi
    } | tee -a "$report"
    values[$tree|rss]=${med[many|rss]}
    values[$tree|rss_one]=${med[one|rss]}
}

# measure_tree TREE MODS
measure_tree() {
    local tree=$1 source=$work/trees/$1 started rep variant order arguments=() description
    started=$SECONDS
    rm -f "$results/$tree".*
    rm -rf "$source" "$work/reference/$tree"
    mkdir -p "$work/trees" "$work/reference"
    arguments=("$source" "$2")
    [[ -z $seed ]] || arguments+=("$seed")
    log "$tree: generating"
    description="$2 mods: $("$tools/make_mods_tree" "${arguments[@]}" | sed -E 's/^Wrote [0-9]+ mods \(([^)]*)\).*/\1/')"
    log "$tree: the reference run"
    fresh_copy "$source"
    (cd "$copy" && "$program" </dev/null >"$results/$tree.reference.out" 2>"$results/$tree.reference.err") \
        || fail "the reference run ended with status $? (see $results/$tree.reference.out)"
    values[$tree|ini]=$(sed -nE 's/^Total files found: ([0-9]+)$/\1/p' "$results/$tree.reference.out")
    [[ -n ${values[$tree|ini]} && ${values[$tree|ini]} -gt 0 ]] || fail "$tree: the reference run found no INI files"
    tree_manifest "$copy" >"$results/$tree.manifest"
    mv "$copy" "$work/reference/$tree"
    settle
    for ((rep = 1; rep <= reps; rep++)); do
        if ((rep % 2 == 1)); then
            order="modfix-many floor-many modfix-one floor-one"
        else
            order="floor-one modfix-one floor-many modfix-many"
        fi
        for variant in $order; do
            "measure_${variant%-*}" "$tree" "$source" "${variant#*-}" "$rep"
        done
    done
    if ((use_strace == 1)); then
        for variant in many one; do
            count_calls "$tree" "$source" "$variant"
        done
    fi
    rm -rf "$source" "$work/reference/$tree"
    print_table "$tree" "$description" "$((SECONDS - started))"
}

{
    echo "## $label against the floor of its file work"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, trees in $work ($(df -PT "$work" | awk 'NR == 2 {print $2}'))."
    echo
} | tee -a "$report"

trees=()
for mods in $mods_list; do
    measure_tree "mods-$mods" "$mods"
    trees+=("mods-$mods")
done
if ((${#trees[@]} > 1)); then
    first=${trees[0]}
    last=${trees[${#trees[@]} - 1]}
    {
        echo "### Peak RSS from the smallest tree to the largest"
        echo
        echo "| measure | $threads threads | one core | target |"
        echo "| --- | ---: | ---: | --- |"
        echo "| peak RSS, $last / $first | $(ratio "${values[$last|rss]}" "${values[$first|rss]}") |" \
            "$(ratio "${values[$last|rss_one]}" "${values[$first|rss_one]}") | ≤ 1.3 (20,000 / 2,000 mods) |"
        echo
    } | tee -a "$report"
fi
log "done: $report"
