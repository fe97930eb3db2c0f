# Settings shared by every target: the language level, warnings, sanitizers and
# the include root (sources include each other as "link/UdpSocket.h").
add_library(pw_options INTERFACE)
target_compile_features(pw_options INTERFACE cxx_std_20)
target_include_directories(pw_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(pw_options INTERFACE -Wall -Wextra -Wpedantic)
set(CMAKE_CXX_EXTENSIONS OFF)

if(PW_SANITIZE OR PW_FUZZ)
    target_compile_options(pw_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(pw_options INTERFACE -fsanitize=address,undefined)
endif()
if(PW_FUZZ)
    # Instrument the decoders so libFuzzer sees coverage in them, not only in the harness.
    target_compile_options(pw_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# A window, dialog or control target: Qt, moc, and no implicit conversion from
# char* so every visible text goes through one deliberate conversion.
function(pw_ui_target target)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_compile_definitions(${target} PUBLIC QT_NO_CAST_FROM_ASCII)
endfunction()
