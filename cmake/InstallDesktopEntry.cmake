# Run at install time: writes the program's desktop entry into
# <prefix>/share/applications with Exec and TryExec naming the installed
# program by its absolute path, so that the desktop starts it whether or not
# <prefix>/bin is on the session's PATH.
#
# In: ORVANEL_DESKTOP_SOURCE (the entry with "Exec=OrvanelPhotoAlbum %F"),
# ORVANEL_PROGRAM_NAME; CMAKE_INSTALL_PREFIX as the install gives it.

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(program "${prefix}/bin/${ORVANEL_PROGRAM_NAME}")

# A string value of a desktop entry: a backslash is written "\\".
string(REPLACE "\\" "\\\\" tryExec "${program}")

# Exec: a path with a reserved character is written in double quotes, with
# '"', '`', '$' and '\' escaped by a backslash inside them; then the value
# is a string (each '\' doubled) and a '%' is written "%%".
set(exec "${program}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")

file(READ "${ORVANEL_DESKTOP_SOURCE}" entry)
string(REPLACE "\nExec=${ORVANEL_PROGRAM_NAME} %F\n"
       "\nTryExec=${tryExec}\nExec=${exec} %F\n" installed "${entry}")
if(installed STREQUAL entry)
  message(FATAL_ERROR "${ORVANEL_DESKTOP_SOURCE} has no line \"Exec=${ORVANEL_PROGRAM_NAME} %F\"")
endif()

set(target "$ENV{DESTDIR}${prefix}/share/applications/${ORVANEL_PROGRAM_NAME}.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${installed}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
