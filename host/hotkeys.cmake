# Global hotkeys and the shortcut hint. The keyboard backend and the compositing query come from
# the platform's directory (X11 here, Wayland picked at run time beside it), or from the null
# platform where there is none.
add_library(quilp_host_hotkeys STATIC
  hotkey_hint_service.cpp hotkey_hint_service.h
  hotkey_registry.cpp hotkey_registry.h
  hotkey_settings.cpp hotkey_settings.h
  keyboard_backend.cpp keyboard_backend.h
  screen_composition.h
  shortcut_hint.cpp shortcut_hint.h
  hint_panel.cpp hint_panel.h
  hint_painter.cpp hint_painter.h
)
quilp_target(quilp_host_hotkeys)
target_include_directories(quilp_host_hotkeys PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quilp_host_hotkeys PUBLIC quilp_common Qt6::Widgets)

if(UNIX AND NOT APPLE)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET GLOBAL xcb xcb-keysyms xcb-xkb)
  target_sources(quilp_host_hotkeys PRIVATE
    x11/global_hotkeys.cpp x11/global_hotkeys.h
    x11/key_state.cpp x11/key_state.h
    x11/keyboard_backend_x11.cpp
    x11/keyboard_map.cpp x11/keyboard_map.h
    x11/modifier_watch.cpp x11/modifier_watch.h
    x11/screen_composition_x11.cpp
    x11/virtual_keys.cpp x11/virtual_keys.h
    wayland/desktop_shortcuts.cpp wayland/desktop_shortcuts.h
    wayland/portal_hotkeys.cpp wayland/portal_hotkeys.h
    wayland/portal_request.cpp wayland/portal_request.h
  )
  target_link_libraries(quilp_host_hotkeys PRIVATE PkgConfig::XCB)
else()
  target_sources(quilp_host_hotkeys PRIVATE null_platform.cpp)
endif()
