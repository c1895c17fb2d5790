# Renders the manual page as plain text for Windows, run as a script:
#   cmake -DGROFF=... -DMANUAL=man/cm2m.1 -DOUTPUT=cm2m.txt -P manual_text.cmake
# ASCII without overstrikes or escape sequences (grotty's -c, -b, -o, -u), so
# that any Windows editor shows it as it is, with CR LF line ends.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${MANUAL}
  OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
