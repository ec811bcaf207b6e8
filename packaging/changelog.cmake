# Reads the project's CHANGELOG.md, the one place a release is described,
# for the files that repeat it in other formats: the AppStream release list
# and the Debian changelog. Pure text work, usable at configure time and in
# script mode (cmake -P).
#
# CHANGELOG.md's shape: each release opens with a heading
#   ## [<version>] - <YYYY-MM-DD>
# followed by a first paragraph (the summary), then "### " subheadings,
# "- " items and their indented continuation lines, until the next "## ".

# Splits `text` into lines in the list `out`. CMake lists would take ";" as a
# separator and "[" "]" as grouping, so those are kept as placeholders, which
# noise_changelog_unescape() turns back.
function(noise_changelog_lines text out)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<lbracket>" text "${text}")
  string(REPLACE "]" "<rbracket>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(noise_changelog_unescape text out)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<lbracket>" "[" text "${text}")
  string(REPLACE "<rbracket>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Markdown emphasis and code marks dropped, for plain-text formats.
function(noise_changelog_plain text out)
  string(REPLACE "**" "" text "${text}")
  string(REPLACE "`" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets <prefix>_VERSIONS to the releases' versions, newest first, and for each
# version V: <prefix>_<V>_DATE (YYYY-MM-DD), <prefix>_<V>_SUMMARY (the first
# paragraph, one line, plain text) and <prefix>_<V>_LINES (the entry's lines
# after the heading, escaped as by noise_changelog_lines). Fails the
# configuration when the file has no release heading.
function(noise_read_changelog file prefix)
  file(READ "${file}" text)
  noise_changelog_lines("${text}" lines)
  set(versions "")
  set(current "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## <lbracket>([0-9A-Za-z.+~-]+)<rbracket> - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
      set(current "${CMAKE_MATCH_1}")
      list(APPEND versions "${current}")
      set(${prefix}_${current}_DATE "${CMAKE_MATCH_2}" PARENT_SCOPE)
      set(lines_${current} "")
      set(summary_${current} "")
      set(in_summary_${current} TRUE)
      set(summary_started FALSE)
    elseif(line MATCHES "^## ")
      set(current "")
    elseif(NOT current STREQUAL "")
      list(APPEND lines_${current} "${line}")
      if(in_summary_${current})
        if(line STREQUAL "")
          if(summary_started)
            set(in_summary_${current} FALSE)
          endif()
        else()
          set(summary_started TRUE)
          string(STRIP "${line}" stripped)
          string(APPEND summary_${current} " ${stripped}")
        endif()
      endif()
    endif()
  endforeach()
  if(versions STREQUAL "")
    message(FATAL_ERROR "${file}: no release heading of the form '## [1.2.3] - 2026-01-31'")
  endif()
  foreach(v IN LISTS versions)
    string(STRIP "${summary_${v}}" summary)
    noise_changelog_unescape("${summary}" summary)
    noise_changelog_plain("${summary}" summary)
    set(${prefix}_${v}_SUMMARY "${summary}" PARENT_SCOPE)
    set(${prefix}_${v}_LINES "${lines_${v}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_VERSIONS "${versions}" PARENT_SCOPE)
endfunction()

# The RFC 2822 date of midnight UTC on an ISO date (YYYY-MM-DD), as Debian
# changelogs write it: "Thu, 24 Dec 2026 00:00:00 +0000".
function(noise_rfc2822_date iso out)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${iso}")
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  # Zeller's congruence, January and February counted as months 13 and 14
  # of the year before; 0 is Saturday.
  set(zy ${y})
  set(zm ${m})
  if(m LESS 3)
    math(EXPR zm "${m} + 12")
    math(EXPR zy "${y} - 1")
  endif()
  math(EXPR weekday "(${d} + (13 * (${zm} + 1)) / 5 + ${zy} + ${zy} / 4 - ${zy} / 100 + ${zy} / 400) % 7")
  set(days Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} day_name)
  math(EXPR month_index "${m} - 1")
  list(GET months ${month_index} month_name)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${out} "${day_name}, ${d} ${month_name} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# The Debian changelog of package `package` made from the entries read by
# noise_read_changelog(<prefix>): one entry per release, the Markdown items as
# "*" items, subheadings as "[ ... ]" lines, signed by `maintainer`.
function(noise_debian_changelog prefix package maintainer out)
  set(result "")
  foreach(v IN LISTS ${prefix}_VERSIONS)
    string(APPEND result "${package} (${v}) unstable; urgency=medium\n\n")
    set(in_paragraph FALSE)
    set(blank_pending FALSE)
    foreach(line IN LISTS ${prefix}_${v}_LINES)
      noise_changelog_unescape("${line}" line)
      noise_changelog_plain("${line}" line)
      if(line STREQUAL "")
        set(in_paragraph FALSE)
        set(blank_pending TRUE)
        continue()
      endif()
      if(blank_pending AND NOT result MATCHES "\n\n$")
        string(APPEND result "\n")
      endif()
      set(blank_pending FALSE)
      if(line MATCHES "^### (.*)$")
        string(APPEND result "  [ ${CMAKE_MATCH_1} ]\n")
      elseif(line MATCHES "^- (.*)$")
        string(APPEND result "  * ${CMAKE_MATCH_1}\n")
      elseif(line MATCHES "^  +(.*)$" OR in_paragraph)
        string(STRIP "${line}" stripped)
        string(APPEND result "    ${stripped}\n")
      else()
        string(APPEND result "  * ${line}\n")
        set(in_paragraph TRUE)
      endif()
    endforeach()
    string(REGEX REPLACE "\n+$" "\n" result "${result}")
    noise_rfc2822_date("${${prefix}_${v}_DATE}" date)
    string(APPEND result "\n -- ${maintainer}  ${date}\n\n")
  endforeach()
  string(REGEX REPLACE "\n+$" "\n" result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()
