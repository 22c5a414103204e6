# The version of everything shipped, set here and nowhere else:
#
#   VELA_VERSION          the release number: libcamflow's file name and soname
#                         (VELA_VERSION_MAJOR), camflow.pc, the programs' --version
#   VELA_REVISION         the number of commits up to the one built, so that the
#                         packages of every commit are newer to apt than the last
#   VELA_PACKAGE_VERSION  the Debian packages' version, VELA_VERSION+rVELA_REVISION
#                         (VELA_VERSION alone when the revision is not known)
#   VELA_COMMIT           the commit built (empty outside a git checkout)
#   VELA_SOURCE_DATE      that commit's time in seconds since 1970, the date of
#                         the packages' changelog and of the files in them, so
#                         that the amd64 and arm64 builds of one commit make the
#                         same architecture-independent package
#
# The revision comes from git and is read again when the checkout moves to
# another commit; where there is no history to count (a source tarball, a
# shallow clone) it is given with -DVELA_REVISION=N, and SOURCE_DATE_EPOCH
# gives the date.
include_guard(GLOBAL)

set(VELA_VERSION 0.1.0)
string(REGEX MATCH "^[0-9]+" VELA_VERSION_MAJOR "${VELA_VERSION}")

set(VELA_REVISION "" CACHE STRING
    "Revision of the packages' version (VERSION+rREVISION); empty: the commits counted by git")

set(VELA_COMMIT "")
set(VELA_SOURCE_DATE "")
set(_vela_revision "${VELA_REVISION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  # vela_git(VAR ARG...): the output of one git command in the source tree,
  # empty when it fails.
  function(vela_git var)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" ${ARGN}
                    OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      set(out "")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
  endfunction()
  vela_git(VELA_COMMIT rev-parse --short=12 HEAD)
  vela_git(VELA_SOURCE_DATE log -1 --format=%ct HEAD)
  if(VELA_COMMIT AND _vela_revision STREQUAL "")
    vela_git(_vela_shallow rev-parse --is-shallow-repository)
    if(_vela_shallow STREQUAL "true")
      message(WARNING
        "Shallow clone: its commits cannot be counted, so the packages' version is "
        "${VELA_VERSION} without a revision. Fetch the whole history "
        "(git fetch --unshallow) or give -DVELA_REVISION=N.")
    else()
      vela_git(_vela_revision rev-list --count HEAD)
    endif()
  endif()
  # Configure again when HEAD moves: its log grows with every commit, checkout
  # and reset (HEAD itself only changes when the branch does).
  foreach(file HEAD logs/HEAD)
    vela_git(_vela_path rev-parse --git-path ${file})
    if(_vela_path AND NOT IS_ABSOLUTE "${_vela_path}")
      set(_vela_path "${PROJECT_SOURCE_DIR}/${_vela_path}")
    endif()
    if(_vela_path AND EXISTS "${_vela_path}")
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   "${_vela_path}")
    endif()
  endforeach()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(VELA_SOURCE_DATE "$ENV{SOURCE_DATE_EPOCH}")
elseif(NOT VELA_SOURCE_DATE MATCHES "^[0-9]+$")
  # No commit: the time this file was last changed.
  file(TIMESTAMP "${CMAKE_CURRENT_LIST_FILE}" VELA_SOURCE_DATE "%s" UTC)
endif()

if(_vela_revision MATCHES "^[0-9]+$")
  set(VELA_PACKAGE_VERSION "${VELA_VERSION}+r${_vela_revision}")
elseif(_vela_revision STREQUAL "")
  set(VELA_PACKAGE_VERSION "${VELA_VERSION}")
else()
  message(FATAL_ERROR "VELA_REVISION must be a number: '${_vela_revision}'")
endif()
message(STATUS "Version ${VELA_VERSION}, packages ${VELA_PACKAGE_VERSION}")
