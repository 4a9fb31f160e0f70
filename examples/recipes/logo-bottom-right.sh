# A logo in the bottom-right corner, 20 pixels in, 15 % of the video's width.
mkdir -p out
montarix render logo-bottom-right.json
# The same from the command line (bottom-right and 20,20 inward are the defaults).
montarix watermark in.mp4 --image logo.png --size 15% -o out/logo-bottom-right-command.mp4
