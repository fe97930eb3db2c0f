# Run by CPack once the package's files are staged, before it packs them:
# what Debian wants of a package's files and the project's install does not
# do, as other systems do not want it. Manual pages and the changelog are
# compressed with gzip at its highest level, with no name or time inside, so
# the same build gives the same package.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB_RECURSE pages "${root}/usr/share/man/*")
foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
        execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "gzip ${page} failed")
        endif()
    endif()
endforeach()
set(doc "${root}/usr/share/doc/pylonwatch")
file(MAKE_DIRECTORY "${doc}")
execute_process(COMMAND gzip -9n -c "${CPACK_PW_CHANGELOG}"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip ${CPACK_PW_CHANGELOG} failed")
endif()
file(CHMOD "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
