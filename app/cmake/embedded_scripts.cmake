# Scripts compiled into an area's library: each file becomes the text
# `quarrow::<area>::scripts::<stem>_<extension>` (a std::string_view) of a
# generated source, rebuilt whenever the file changes. The area's own header
# declares the names.
include_guard(GLOBAL)
set(QUARROW_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake)

function(quarrow_embed_scripts area)
  foreach(file IN LISTS ARGN)
    get_filename_component(stem ${file} NAME_WE)
    get_filename_component(extension ${file} LAST_EXT)
    string(SUBSTRING ${extension} 1 -1 extension)
    set(symbol ${stem}_${extension})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${area}/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DNAMESPACE=quarrow::${area}::scripts
              -DSYMBOL=${symbol} -P ${QUARROW_EMBED_SCRIPT}
      DEPENDS ${file} ${QUARROW_EMBED_SCRIPT}
      COMMENT "Embedding ${stem}.${extension}"
      VERBATIM)
    target_sources(quarrow_${area} PRIVATE ${out})
  endforeach()
endfunction()
