# The program's icon is drawn once, as packaging/com.tolmi.Vesk.svg; the sizes a menu, a task bar
# or the window's title bar asks for are rendered from it, since Debian's Qt reads SVG only with
# a plugin of its own. VESK_ICON_SIZES and VESK_ICON_DIR (<size>x<size>/com.tolmi.Vesk.png) name
# them for the window's resources and the installed hicolor theme.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(VESK_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/com.tolmi.Vesk.svg)
set(VESK_ICON_SIZES 16 32 48 64 128 256)
set(VESK_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(vesk_icon_outputs)
foreach(size ${VESK_ICON_SIZES})
    set(png ${VESK_ICON_DIR}/${size}x${size}/com.tolmi.Vesk.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${VESK_ICON_DIR}/${size}x${size}
                       COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VESK_ICON_SVG}
                       DEPENDS ${VESK_ICON_SVG} VERBATIM)
    list(APPEND vesk_icon_outputs ${png})
endforeach()
add_custom_target(vesk_icons ALL DEPENDS ${vesk_icon_outputs})
