# The tile hosts are deployment configuration, compiled into the URL table.
# Row 0 serves the labels of the language list's first entry, row 1 the English ones;
# the four columns are the servers "Server1" to "Server4".
# Defaults point at the demo tile server (tools/) on loopback, so a fresh build works offline.
# Its ports lie below Linux's range of ports for outgoing connections (32768 and up), where a
# busy machine's own connections could be holding them when the server starts.
set(ORVELLE_DEMO_FIRST_PORT 27600)
foreach(row 0 1)
    foreach(col 0 1 2 3)
        math(EXPR port "${ORVELLE_DEMO_FIRST_PORT} + ${row} * 10 + ${col}")
        set(ORVELLE_TILE_HOST_${row}_${col} "127.0.0.1:${port}" CACHE STRING
            "Tile host (host[:port]) for language row ${row}, server column ${col}")
    endforeach()
endforeach()
set(ORVELLE_CHECK_CONNECTION_URL "http://127.0.0.1:${ORVELLE_DEMO_FIRST_PORT}" CACHE STRING
    "Address opened by the fetcher's connection check")
