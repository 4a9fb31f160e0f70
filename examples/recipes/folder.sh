# The same logo on every video of a folder: {name} is each input's name
# without its extension. The output folder must exist; a failed input is
# reported and the others go on.
mkdir -p out/folder
montarix watermark videos/*.mp4 --image logo.png --size 15% -o 'out/folder/{name}.mp4'
# Every job file of a folder renders the same way:
#   montarix render jobs/*.json -o 'out/{name}.mp4'
