#!/usr/bin/env bash
# The bash completions as bash-completion runs them: what COMPREPLY holds after Tab on a few command
# lines of each program, and that every long option a program's --help names is offered.
#
#   completion_test.sh BIN_DIR COMPLETIONS_DIR PROGRAM...
#
# Only the command lines of the PROGRAMs, those the build made, are tried.
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
    echo "skipped: bash-completion is not installed ($framework)"
    exit 77
fi
bin=$(cd "$1" && pwd) || exit 1
completions=$(cd "$2" && pwd) || exit 1
shift 2
programs=" $* "
# shellcheck source=/dev/null
source "$framework"
for script in "$completions"/*; do
    # shellcheck source=/dev/null
    source "$script"
done
PATH=$bin:$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch ha.txt ha.txt.in c17.bench c17.txt adder.v m.svg
mkdir hb

passed=0 failed=0

# Completes LINE with the cursor at its end. Words are split at blanks and at "=", as readline
# splits them by COMP_WORDBREAKS.
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    local word
    read -ra words_ <<<"${line//=/ = }"
    for word in "${words_[@]}"; do COMP_WORDS+=("$word"); done
    [[ $line == *[\ =] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    if [[ -z $function ]]; then
        echo "no completion for ${COMP_WORDS[0]}"
        return 1
    fi
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
}

# expect LINE [+WORD]... [-WORD]... [=N]: COMPREPLY holds each +WORD, none of the -WORDs, and N
# words in all.
expect() {
    local line=$1 check problem=""
    shift
    [[ $programs == *" ${line%% *} "* ]] || return 0
    complete_line "$line"
    local got=" ${COMPREPLY[*]} "
    for check in "$@"; do
        case $check in
            +*) [[ $got == *" ${check#+} "* ]] || problem+=" lacks ${check#+};" ;;
            -*) [[ $got == *" ${check#-} "* ]] && problem+=" holds ${check#-};" ;;
            =*) ((${#COMPREPLY[@]} == ${check#=})) || problem+=" holds ${#COMPREPLY[@]} words, not ${check#=};" ;;
        esac
    done
    if [[ -n $problem ]]; then
        echo "FAIL: '$line':$problem got:$got"
        ((failed++))
    else
        ((passed++))
    fi
}

threads=$(nproc)

expect "gatesim h" +ha.txt +ha.txt.in +hb =3
expect "gatesim ha.txt " +ha.txt.in +c17.bench
expect "gatesim ha.txt ha.txt.in " =0
expect "gatesim -o out.txt ha.txt " +ha.txt.in
expect "gatesim --threads 2 ha.txt " +ha.txt.in
expect "gatesim --threads " +1 "+$threads" "=$threads"
expect "gatesim --threads=" +1 "=$threads"
expect "gatesim -o h" +ha.txt +hb
expect "gatesim --vcd c" +c17.txt +c17.bench
expect "gatesim --th" +--threads =1
expect "gatesim --t" +--threads +--test =2
expect "gatesim --format " +table +csv +jsonl +test +lines =5
expect "gatesim --version " =0
expect "gatesim-import c" +c17.bench -c17.txt
expect "gatesim-import " +c17.bench +adder.v +hb -ha.txt
expect "gatesim-import -f bench c" +c17.bench +c17.txt
expect "gatesim-import --format=blif c" +c17.bench +c17.txt
expect "gatesim-import -f " +bench +blif +verilog =3
expect "gatesim-import --format=v" +verilog =1
expect "gatesim-import --vectors " +all =1
expect "gatesim-import -o c" +c17.txt +c17.bench
expect "gatesim-import --seed " =0
expect "gatesim-export --to " +verilog +dot +svg +png =4
expect "gatesim-export -t s" +svg =1
expect "gatesim-export h" +ha.txt +ha.txt.in
expect "gatesim-export ha.txt " =0
expect "gatesim-check -Wno-name" +-Wno-name-case =1
expect "gatesim-check -Wa" +-Wall +-Wafter-end
expect "gatesim-check -Wnu" +-Wnul-byte =1
expect "gatesim-check -W" +-Wall +-Weverything +-Werror +-Wcycle +-Wno-cycle +-Wpasses -Wsubnet-file
expect "gatesim-check -W " +all +error +name-case +no-name-case -subnet-file -no-subnet-file
expect "gatesim-check --format=" +text +json +sarif =3
expect "gatesim-check --format j" +json =1
expect "gatesim-check --svg " +m.svg +hb -ha.txt
expect "gatesim-check --vectors h" +ha.txt.in +ha.txt
expect "gatesim-check ha" +ha.txt +ha.txt.in
expect "gatesim-check --explain " =0
expect "gatesim-view h" +ha.txt +ha.txt.in
expect "gatesim-view ha.txt " +ha.txt.in
expect "gatesim-view ha.txt ha.txt.in " =0
expect "gatesim-view --o" +--output +--open =2

# Every long option of a program's help, and nothing else, is offered after "--".
for program in $programs; do
    documented=$("$program" --help | sed -n 's/^ \{1,\}\(-[^-][^ ]*, \)\{0,1\}\(--[a-z-]*\).*/\2/p' | sort -u)
    complete_line "$program --"
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u)
    if [[ -n $documented && $documented == "$offered" ]]; then
        ((passed++))
    else
        echo "FAIL: $program: --help names" $documented "but completion offers" $offered
        ((failed++))
    fi
done

echo "$passed passed, $failed failed"
((failed == 0))
