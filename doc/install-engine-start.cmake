# Run by `cmake --install`: installs the systemd user unit and the XDG autostart entry. Both
# name the engine's installed path, so they are made here, where CMAKE_INSTALL_PREFIX is this
# install's own (a --prefix given to `cmake --install` included) and DESTDIR stays out of them.
# doc/CMakeLists.txt sets tapikeyer_doc_dir and the GNUInstallDirs folders tapikeyer_bindir,
# tapikeyer_datadir and tapikeyer_sysconfdir.

# As GNUInstallDirs has it: a relative folder lies under the prefix, but etc is /etc under the
# prefixes / and /usr.
function(tapikeyer_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(full "${dir}")
  elseif(dir MATCHES "^etc(/|$)" AND CMAKE_INSTALL_PREFIX MATCHES "^/(usr/?)?$")
    set(full "/${dir}")
  else()
    string(REGEX REPLACE "/$" "" prefix "${CMAKE_INSTALL_PREFIX}")
    set(full "${prefix}/${dir}")
  endif()
  set(${out} "${full}" PARENT_SCOPE)
endfunction()

tapikeyer_full_dir(bindir "${tapikeyer_bindir}")
tapikeyer_full_dir(datadir "${tapikeyer_datadir}")
tapikeyer_full_dir(sysconfdir "${tapikeyer_sysconfdir}")
set(TAPIKEYER_ENGINE_PATH "${bindir}/tapikeyer-engine")

foreach(made IN ITEMS "tapikeyer-engine.service;${datadir}/systemd/user"
                      "tapikeyer-engine.desktop;${sysconfdir}/xdg/autostart")
  list(GET made 0 name)
  list(GET made 1 dir)
  file(READ "${tapikeyer_doc_dir}/${name}.in" text)
  string(CONFIGURE "${text}" text @ONLY)
  set(file "$ENV{DESTDIR}${dir}/${name}")
  message(STATUS "Installing: ${file}")
  file(WRITE "${file}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
endforeach()
