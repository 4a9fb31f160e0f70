# A logo at 80 % opacity in the top-right corner, fading in over the first
# second and out over the last second before 5 s.
mkdir -p out
montarix render fading-logo.json
montarix watermark in.mp4 --image logo.png --anchor top-right --size 64 --opacity 0.8 \
  --to 5s --fade-in 1s --fade-out 1s -o out/fading-logo-command.mp4
