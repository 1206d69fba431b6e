# The program folder starts with the sample files of data/ (config.xml, WebSite.xml). A file is
# copied again only when its sample is newer, so a site list edited in the program folder stays.
file(GLOB vesk_data_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/*)
set(vesk_data_outputs)
foreach(file ${vesk_data_files})
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${VESK_PROGRAM_DIR}/${name}
                       COMMAND ${CMAKE_COMMAND} -E copy ${file} ${VESK_PROGRAM_DIR}/${name}
                       DEPENDS ${file} VERBATIM)
    list(APPEND vesk_data_outputs ${VESK_PROGRAM_DIR}/${name})
endforeach()
add_custom_target(vesk_program_data ALL DEPENDS ${vesk_data_outputs})
