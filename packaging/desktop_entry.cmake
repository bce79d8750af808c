# Run by the installation: writes the desktop entry naming the executable by the path it is installed at,
# which only the installation knows (a `--prefix` given to `cmake --install`, the package's /usr).
#   ENTRY_TEMPLATE  the entry with @BREVANTO_EXEC@ (Exec's argument) and @BREVANTO_TRY_EXEC@ (TryExec's value)
#   ENTRY_FILE      where the entry for this installation is written before it is installed
set(executable "${CMAKE_INSTALL_PREFIX}/bin/brevanto-desktop")

# TryExec is a string: only a backslash is escaped.
string(REPLACE "\\" "\\\\" BREVANTO_TRY_EXEC "${executable}")

# Exec is a command line: an argument with a reserved character is quoted, with `"`, `` ` ``, `$` and `\`
# escaped inside the quotes; a `%` is doubled; then the whole value is escaped as a string.
set(exec "${executable}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" BREVANTO_EXEC "${exec}")

configure_file("${ENTRY_TEMPLATE}" "${ENTRY_FILE}" @ONLY)
