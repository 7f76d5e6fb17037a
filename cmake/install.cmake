# cmake --install: the programs, the user guide, the man pages, shell
# completion, and for the desktop program its menu entry, icons and AppStream
# metainfo; then the installation folder (where Tavrin is) is
# recorded in the inventory store, as `salvora setup` does.
include(GNUInstallDirs)

foreach(program SalvoraDataRetriever salvora Tavrin)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES docs/guide/index.html docs/guide/guide.css DESTINATION ${CMAKE_INSTALL_DOCDIR}/guide)

foreach(page ${SALVORA_MAN_PAGES})
  get_filename_component(name ${page} NAME_WE)
  if(TARGET ${name})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# Debian's zsh reads share/zsh/vendor-completions; others site-functions.
set(SALVORA_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions CACHE STRING
    "Where the zsh completion goes")
install(FILES completion/salvora.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME salvora)
install(FILES completion/_salvora DESTINATION ${SALVORA_ZSH_COMPLETION_DIR})
if(TARGET SalvoraDataRetriever)
  # bash loads a completion by the command's name.
  install(FILES completion/salvora.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME SalvoraDataRetriever)
endif()

if(TARGET salvora_icons)
  install(FILES ui/install/salvora-data-retriever.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ui/install/salvora-data-retriever.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ui/resources/pictures/app-icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${SALVORA_ICON_NAME}.svg)
  foreach(size ${SALVORA_ICON_SIZES})
    install(FILES ${SALVORA_ICON_DIR}/${size}x${size}/apps/${SALVORA_ICON_NAME}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

if(TARGET salvora AND TARGET Tavrin)
  # The store is per user: record the folder for the user who installs and,
  # under sudo, for the user who called sudo as well. A staged install
  # (DESTDIR) records nothing: the folder is not yet where it will run.
  set(SALVORA_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/record_install_dir.cmake.in
                 ${PROJECT_BINARY_DIR}/record_install_dir.cmake @ONLY)
  install(SCRIPT ${PROJECT_BINARY_DIR}/record_install_dir.cmake)
endif()
