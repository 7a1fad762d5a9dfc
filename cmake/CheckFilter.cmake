# A test (vg_add_filter_check in Win32Programs.cmake): fails when a GoogleTest filter pattern
# selects none of the cases listed.
#   cmake -DPATTERNS=<patterns> -DCASES=<test names> [-DPREFIX=<prefix>] -P CheckFilter.cmake
# PATTERNS and CASES are lists; each name in CASES is PREFIX<suite>.<case>, as ctest names it.

# A regular expression that matches what the text matches literally.
function(literal_regex out text)
    string(REGEX REPLACE "([][+.*?^$(){}|\\\\])" "\\\\\\1" regex "${text}")
    set(${out} "${regex}" PARENT_SCOPE)
endfunction()

literal_regex(prefix "${PREFIX}")
set(unselected "")
foreach(pattern IN LISTS PATTERNS)
    # GoogleTest's wildcards: '*' any text, '?' any one character; the pattern matches whole names.
    literal_regex(regex "${pattern}")
    string(REPLACE "\\*" ".*" regex "${regex}")
    string(REPLACE "\\?" "." regex "${regex}")
    set(selected 0)
    foreach(name IN LISTS CASES)
        if(name MATCHES "^${prefix}${regex}$")
            math(EXPR selected "${selected} + 1")
        endif()
    endforeach()
    message("${pattern}: ${selected} cases")
    if(selected EQUAL 0)
        list(APPEND unselected "${pattern}")
    endif()
endforeach()
if(unselected)
    list(JOIN unselected "\n  " unselected)
    message(FATAL_ERROR "These patterns select no case (renamed? misspelt?):\n  ${unselected}")
endif()
