# A second video inset in the bottom-right corner at 30 % of the width,
# played once from the start. Its audio is not in the output: the output's
# audio is the background's.
mkdir -p out
montarix render picture-in-picture.json
montarix watermark in.mp4 --video inset.mp4 --size 30% -o out/picture-in-picture-command.mp4
