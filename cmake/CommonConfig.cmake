# One target that carries the language level, the warnings and the Qt defines; every target links it.
add_library(vindrel_common INTERFACE)
target_compile_features(vindrel_common INTERFACE cxx_std_20)
# The program's own sources also take Qt's strict string rules; tests link without them.
add_library(vindrel_strict INTERFACE)
target_compile_definitions(vindrel_strict INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER)
target_compile_definitions(vindrel_common INTERFACE QT_NO_KEYWORDS)

if(MSVC)
    target_compile_options(vindrel_common INTERFACE /W4 /utf-8)
    if(VINDREL_WERROR)
        target_compile_options(vindrel_common INTERFACE /WX)
    endif()
else()
    target_compile_options(vindrel_common INTERFACE
        -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
    if(VINDREL_WERROR)
        target_compile_options(vindrel_common INTERFACE -Werror)
    endif()
    if(VINDREL_SANITIZE)
        target_compile_options(vindrel_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
            -fno-sanitize-recover=undefined)
        target_link_options(vindrel_common INTERFACE -fsanitize=address,undefined)
    endif()
endif()
