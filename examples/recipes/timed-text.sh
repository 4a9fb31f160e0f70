# Text in the top-left corner from 2 s to 5 s. A picture or a text is one
# frame: "loop" holds it for its "duration".
mkdir -p out
montarix render timed-text.json
montarix watermark in.mp4 --text "<b>Live</b> <span color='#ffd166'>now</span>" --anchor top-left \
  --from 2s --to 5s -o out/timed-text-command.mp4
