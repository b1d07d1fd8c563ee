# bash completion for memsift: host options, preset names, fault kinds,
# profile fields and program words, board codes among them.
_memsift() {
    local cur prev
    # The word under the cursor whole: bash breaks words at colons as well,
    # which fault specifications and board codes hold.
    local line=${COMP_LINE:0:COMP_POINT}
    cur=${line##*[[:space:]]}
    local before=${line%"$cur"}
    before=${before%"${before##*[![:space:]]}"}
    prev=${before##*[[:space:]]}
    local options="--machine --set --fault --keys --keys-file --screen --trace --log --com1 --com2 --lpt1 --lpt2
                   --wav --speed --mute --quiet --cpu --com --boot --report --list-machines --list-boards
                   --from-echo --board --idle --baud --help --version"
    local presets="pc xt at at-tsr at-locked at-ems4 at-type1 at-type3 386 486 486-ems4 tiny
                   at-tsr-in-top-block at-tsr-over-plain qemu-isapc-486"
    local faults="base: ext: ems: parity:base: parity:ems: parity:ext: latch:parity latch:iochk move: emm: tf:base: tf:ext: cf:base: cf:ext: af:base: af:ext: pcell:base: addrline:base: addrline:ext: databit:base: deadbank:base: deadbank:ext: refresh:stop"
    local boards="bpc64 bpc256 bxt256 bxt640 bat1 bat2 bcpq2 bsimm30:256k bsimm30:1m bsimm30:2m bsimm30:4m
                  bsimm72:1m bsimm72:2m bsimm72:4m bsimm72:8m bsimm72:16m bsimm72:32m"
    local fields="cpu= clock_mhz= ram_kb= bios_kb= extended_kb= move_base_high= ems_pages= ems_frame= video_mode=
                  video_page= load_segment= parity= int08= int09= int10= int14= int15= int16= int17= firmware=
                  silent_blocks= ems_zero_pages= ems_foreign_handles= ems_reserved_pages= resident_segment=
                  resident_underneath= model_byte= at_port62= printers= ems_os_handle= ems_os_handle_pages=
                  board= description="
    local words="c16 c64 c256 c1024 p q s m com1 com2 lpt1 lpt2 $boards"
    case $prev in
        --machine)
            COMPREPLY=($(compgen -W "$presets" -- "$cur") $(compgen -f -X '!*.toml' -- "$cur"))
            return ;;
        --set)
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -W "$fields" -- "$cur"))
            return ;;
        --fault)
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -W "$faults" -- "$cur"))
            _memsift_after_colon
            return ;;
        --speed)
            COMPREPLY=($(compgen -W "max 1 10 100" -- "$cur"))
            return ;;
        --board)
            COMPREPLY=($(compgen -W "${boards//b/}" -- "$cur"))
            _memsift_after_colon
            return ;;
        --baud)
            COMPREPLY=($(compgen -W "110 150 300 600 1200 2400 4800 9600 19200 38400 57600 115200" -- "$cur"))
            return ;;
        --idle)
            return ;;
        --from-echo)
            COMPREPLY=($(compgen -f -- "$cur") $(compgen -W "- /dev/ttyS0 /dev/ttyUSB0" -- "$cur"))
            return ;;
        --keys)
            return ;;
        --keys-file|--screen|--trace|--log|--report|--boot|--com1|--com2|--lpt1|--lpt2|--wav|--com)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    local i
    for ((i = 1; i < COMP_CWORD; ++i)); do
        # Past a bare -- or a program word, only program words follow.
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            COMPREPLY=($(compgen -W "$words" -- "$cur"))
            _memsift_after_colon
            return
        fi
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    fi
    _memsift_after_colon
}

# Bash puts a reply in place of the part after the last colon only.
_memsift_after_colon() {
    [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]] || return 0
    local prefix=${cur%"${cur##*:}"} i
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${COMPREPLY[i]#"$prefix"}
    done
}
complete -F _memsift memsift
