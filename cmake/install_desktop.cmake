# Run by `cmake --install`: the menu entry names the installed program by its full path (the
# prefix's bin/ need not be on PATH), and the prefix's MIME database learns the document type.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(program "${prefix}/bin/zemtu")
# An Exec argument in quotes: ", `, $ and \ escaped, then every backslash escaped again as the
# entry's string values want; % doubled so it is not read as a field code.
string(REPLACE "\\" "\\\\" quoted "${program}")
foreach(c "\"" "`" "$")
  string(REPLACE "${c}" "\\${c}" quoted "${quoted}")
endforeach()
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(ZEMTU_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" ZEMTU_TRY_EXEC "${program}")
set(entry "$ENV{DESTDIR}${prefix}/share/applications/zemtu-app.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${ZEMTU_SOURCE_DIR}/resources/desktop/zemtu-app.desktop.in" "${entry}" @ONLY)
file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# A staged install (DESTDIR) leaves the database to the package's own triggers.
find_program(ZEMTU_UPDATE_MIME update-mime-database)
if("$ENV{DESTDIR}" STREQUAL "" AND ZEMTU_UPDATE_MIME)
  execute_process(COMMAND "${ZEMTU_UPDATE_MIME}" "${prefix}/share/mime" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(WARNING "update-mime-database ${prefix}/share/mime failed: ${result}")
  endif()
endif()
