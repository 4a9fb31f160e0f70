# bash completion for montarix
_montarix() {
  local cur prev words cword
  _init_completion || return

  local commands="watermark render preview join list serve"
  local global="-h --help -V --version -q --quiet -v --verbose --log-level --plugin --threads"
  local output="-o --output --format --null --progress --memory-limit --no-overwrite --no-audio
    --no-subtitles --no-autorotate --keep-clock --strict --on-interrupt --segment --fps --codec --crf --preset --bitrate --keyint --pix-fmt
    --graphics-white"
  local marks="--image --text --video --anchor --offset --size --from --to --opacity --fade-in --fade-out
    --move --bounce --jump --tile --angle --loop --seed --deinterlace --print-job"

  case $prev in
    --log-level) COMPREPLY=($(compgen -W "quiet error warning info debug" -- "$cur")); return ;;
    --anchor) COMPREPLY=($(compgen -W "top-left top top-right left center right bottom-left bottom bottom-right" -- "$cur")); return ;;
    --codec) COMPREPLY=($(compgen -W "h264 hevc vp9 av1 prores ffv1 mpeg4" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "nut matroska mpegts yuv4mpegpipe" -- "$cur")); return ;;
    --deinterlace) COMPREPLY=($(compgen -W "on off auto" -- "$cur")); return ;;
    --plugin) _filedir so; return ;;
    --image) _filedir '@(png|jpg|jpeg|gif|webp|bmp)'; return ;;
    --video) _filedir; return ;;
    -o|--output|--progress|--streams-from) _filedir; return ;;
    -t|--time|--from|--to|--fade-in|--fade-out|--offset|--size|--opacity|--threads|--port|--crf|--preset|\
    --move|--bounce|--jump|--tile|--angle|--seed|\
    --bitrate|--keyint|--fps|--pix-fmt|--graphics-white|--memory-limit|--segment|--text) return ;;
  esac

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --plugin|--log-level|--threads) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  local options
  case $command in
    "") COMPREPLY=($(compgen -W "$commands $global" -- "$cur")); return ;;
    watermark) options="$global $output $marks" ;;
    render) options="$global $output" ;;
    preview) options="$global -t --time -o --output" ;;
    join) options="-h --help -q --quiet -v --verbose --log-level -o --output --streams-from" ;;
    list) options="$global --names" ;;
    serve) options="$global --port --open" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $command == render || $command == preview || $command == serve ]]; then
    _filedir json
  elif [[ $command == list ]]; then
    COMPREPLY=($(compgen -W "$(montarix list --names 2>/dev/null)" -- "$cur"))
  else
    _filedir
  fi
}
complete -F _montarix montarix
