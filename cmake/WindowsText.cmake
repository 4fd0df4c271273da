# cmake -DSOURCE=FILE -DOUTPUT=FILE -DFORM=FORM -P WindowsText.cmake
#
# Writes SOURCE, a UTF-8 text with LF line ends, as a text that Windows'
# own programs open as it is meant, with CR LF line ends:
#
#   utf8    UTF-8 after a byte order mark, which Notepad of Windows 7 needs
#           to tell UTF-8 from the ANSI code page (README.txt, LICENSE.txt)
#   plain   the bytes as they are (batch files: cmd.exe reads them in the
#           console's code page, and they hold ASCII only)
#   utf16   UTF-16 little-endian after a byte order mark, as schtasks
#           /create /xml expects its XML; made by iconv
foreach(variable SOURCE OUTPUT FORM)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "WindowsText.cmake needs -D${variable}=...")
  endif()
endforeach()
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(FORM STREQUAL "utf8")
  string(ASCII 239 187 191 bom)
  file(WRITE "${OUTPUT}" "${bom}${text}")
elseif(FORM STREQUAL "plain")
  file(WRITE "${OUTPUT}" "${text}")
elseif(FORM STREQUAL "utf16")
  find_program(AGES_ICONV iconv REQUIRED)
  string(ASCII 239 187 191 bom)
  file(WRITE "${OUTPUT}.utf8" "${bom}${text}")
  execute_process(
    COMMAND "${AGES_ICONV}" -f UTF-8 -t UTF-16LE "${OUTPUT}.utf8"
    OUTPUT_FILE "${OUTPUT}"
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${OUTPUT}.utf8")
else()
  message(FATAL_ERROR "WindowsText.cmake: no form ${FORM}")
endif()
