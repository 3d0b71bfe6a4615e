# Speaks one track of the book and encodes it as the disc's MP3.
#
#   cmake -DTEXT=<track>.txt -DOPTS=<track>.opts -DOUT=<file>.mp3
#         -DESPEAK=<espeak-ng> -DLAME=<lame> [-DSCRATCH=<folder>] -P speak.cmake
#
# TEXT is UTF-8 text, OPTS holds "encoding=cbr|vbr|vbr-untagged" and
# "speed=<words per minute>" (both written by vellora_tocgen split).
# The MP3 appears under its name only when complete, so an interrupted build
# never leaves a truncated track behind.
foreach(var TEXT OPTS OUT ESPEAK LAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "disc: speak.cmake needs -D${var}=...")
  endif()
endforeach()

set(encoding cbr)
set(speed 160)
file(STRINGS "${OPTS}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^encoding=(cbr|vbr|vbr-untagged)$")
    set(encoding ${CMAKE_MATCH_1})
  elseif(line MATCHES "^speed=([0-9]+)$")
    set(speed ${CMAKE_MATCH_1})
  endif()
endforeach()

# 44.1 kHz throughout: GStreamer's mpg123 decoder complains about MPEG-2
# (22.05 kHz, espeak-ng's own rate) files that carry a LAME tag.
# A little headroom: the resampled speech peaks just above full scale.
set(lame_args --quiet -m m --resample 44.1 --scale 0.9)
if(encoding STREQUAL "cbr")
  list(APPEND lame_args --cbr -b 64)
elseif(encoding STREQUAL "vbr")
  list(APPEND lame_args -V 5)
else()
  # -t: no Xing/LAME header, so players must scan the file for its length.
  list(APPEND lame_args -V 5 -t)
endif()

set(wav "${OUT}.wav")
set(part "${OUT}.part")
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")

# espeak-ng opens the sound server's client library even when it only
# writes a file, and that writes its settings into $HOME: give it a home
# inside the build tree.
if(DEFINED SCRATCH)
  file(MAKE_DIRECTORY "${SCRATCH}/config" "${SCRATCH}/cache" "${SCRATCH}/run")
  set(ENV{HOME} "${SCRATCH}")
  set(ENV{XDG_CONFIG_HOME} "${SCRATCH}/config")
  set(ENV{XDG_CACHE_HOME} "${SCRATCH}/cache")
  set(ENV{XDG_RUNTIME_DIR} "${SCRATCH}/run")
  set(ENV{PULSE_SERVER} "unix:${SCRATCH}/run/no-sound-server")
endif()

execute_process(COMMAND "${ESPEAK}" -v ru -s ${speed} -f "${TEXT}" -w "${wav}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${wav}")
  file(REMOVE "${wav}")
  message(FATAL_ERROR "disc: espeak-ng failed on ${TEXT} (${rc}): ${err}")
endif()

execute_process(COMMAND "${LAME}" ${lame_args} "${wav}" "${part}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
file(REMOVE "${wav}")
if(NOT rc EQUAL 0)
  file(REMOVE "${part}")
  message(FATAL_ERROR "disc: lame failed on ${OUT} (${rc}): ${err}")
endif()
file(RENAME "${part}" "${OUT}")
