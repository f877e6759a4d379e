# Writes a Desktop Entry for the program at EXE from resources/scrivel.desktop.in:
# Exec holds EXE as one quoted argument, TryExec the same path, and Path its
# folder, the folder the program is started from. Used at configure time for
# the package's launcher and at install time for the program folder's own.
#   scrivel_write_launcher(TEMPLATE OUTPUT EXE)

# A value of type string: backslash, newline, tab and carriage return escaped.
function(scrivel_desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The Exec value that runs one program with no arguments: inside the quotes
# " ` $ and \ take a backslash, the value is then a string, and a literal %
# is written %%.
function(scrivel_desktop_exec out exe)
  string(REPLACE "\\" "\\\\" q "${exe}")
  string(REPLACE "\"" "\\\"" q "${q}")
  string(REPLACE "`" "\\`" q "${q}")
  string(REPLACE "\$" "\\\$" q "${q}")
  scrivel_desktop_string(q "${q}")
  string(REPLACE "%" "%%" q "${q}")
  set(${out} "\"${q}\"" PARENT_SCOPE)
endfunction()

function(scrivel_write_launcher template output exe)
  get_filename_component(folder "${exe}" DIRECTORY)
  scrivel_desktop_exec(SCRIVEL_EXEC "${exe}")
  scrivel_desktop_string(SCRIVEL_TRYEXEC "${exe}")
  scrivel_desktop_string(SCRIVEL_PATH "${folder}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()
