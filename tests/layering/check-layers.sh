#!/usr/bin/env bash
# The layering of the source folders: which folder's code includes which.
#   check-layers.sh ROOT    checks the tree at ROOT
#   check-layers.sh         checks that the rules catch what they should on
#                           small trees of its own, then the source tree
# Rules: book/, playback/ and panels/ include nothing from app/ (the window
# reaches them, not they the window), and no folder reaches itself through
# the includes of others. A folder is a top-level folder, or a family of
# platform/, host/ or standins/ (platform/kernel, host/qt ...). Only quoted
# includes of files that exist under ROOT count; tests/ and bench/ are users
# of everything and take no part.
set -euo pipefail

check() {
    local root=$1 failed=0
    declare -A edges=() sample=()
    local file inc from to
    while IFS= read -r file; do
        from=$(folder "${file#"$root"/}")
        while IFS= read -r inc; do
            [[ -f "$root/$inc" ]] || continue
            to=$(folder "$inc")
            [[ $from == "$to" ]] && continue
            edges["$from $to"]=1
            sample["$from $to"]="${file#"$root"/} -> $inc"
            if [[ $to == app && $from =~ ^(book|playback|panels)$ ]]; then
                echo "forbidden include: ${file#"$root"/} includes $inc" >&2
                failed=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$root" -mindepth 2 \( -path "$root/tests" -o -path "$root/bench" -o -path "$root/build*" \
                 -o -path "$root/.git" \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print)

    # Folders that reach themselves: a breadth-first walk from each.
    local -A next=()
    local e
    for e in "${!edges[@]}"; do next[${e% *}]+=" ${e#* }"; done
    local start node n x path
    for start in "${!next[@]}"; do
        local -A seen=() parent=()
        local queue=()
        for n in ${next[$start]}; do
            queue+=("$n")
            parent[$n]=$start
        done
        while ((${#queue[@]})); do
            node=${queue[0]}
            queue=("${queue[@]:1}")
            [[ -n ${seen[$node]:-} ]] && continue
            seen[$node]=1
            if [[ $node == "$start" ]]; then
                # Back from the closing edge to the start, one include per step.
                path=() x=$start
                while :; do
                    path=("${sample["${parent[$x]} $x"]}" "${path[@]}")
                    x=${parent[$x]}
                    [[ $x == "$start" ]] && break
                done
                echo "folder cycle through $start:" >&2
                printf '  %s\n' "${path[@]}" >&2
                failed=1
                break
            fi
            for n in ${next[$node]:-}; do
                [[ -n ${parent[$n]:-} ]] || parent[$n]=$node
                queue+=("$n")
            done
        done
        unset seen parent
    done
    return $failed
}

folder() {
    local path=$1 top=${1%%/*}
    local rest=${path#*/}
    if [[ $top =~ ^(platform|host|standins)$ && $rest == */* ]]; then
        echo "$top/${rest%%/*}"
    else
        echo "$top"
    fi
}

if (($# == 1)); then
    check "$1"
    exit
fi

# The rules on small trees: each case is a list of "file:included file".
self=$(mktemp -d)
trap 'rm -rf "$self"' EXIT
run_case() {
    local want=$1 name=$2
    shift 2
    local tree="$self/$name" pair
    mkdir -p "$tree"
    for pair in "$@"; do
        mkdir -p "$tree/$(dirname "${pair%%:*}")" "$tree/$(dirname "${pair#*:}")"
        touch "$tree/${pair#*:}"
        echo "#include \"${pair#*:}\"" >>"$tree/${pair%%:*}"
    done
    local got=pass
    check "$tree" 2>/dev/null || got=fail
    if [[ $got != "$want" ]]; then
        echo "rule case '$name': wanted $want, got $got" >&2
        exit 1
    fi
}
run_case pass layered app/a.cpp:book/b.h app/a.cpp:playback/p.h playback/p.cpp:book/b.h book/b.cpp:platform/kernel/k.h
run_case pass families platform/kernel/k.cpp:platform/base/b.h platform/base/b.cpp:platform/base/c.h
run_case fail book-to-app book/b.cpp:app/PlayerDlg.h
run_case fail panels-to-app panels/p.cpp:app/w.h
run_case fail two-folders app/a.cpp:book/b.h book/b.cpp:playback/p.h playback/p.cpp:book/c.h
run_case fail three-folders skin/s.cpp:framework/f.h framework/f.cpp:platform/user/u.h platform/user/u.cpp:skin/t.h
run_case fail families-cycle platform/kernel/k.cpp:platform/base/b.h platform/base/b.cpp:platform/kernel/l.h

check "$(cd "$(dirname "$0")/../.." && pwd)"
