#!/usr/bin/python3
"""Serves MapProxy's WMS and WMTS on 127.0.0.1 for the download tests, from a tile source given
as an XYZ URL template, until killed.

usage: mapproxy_serve.py FOLDER SOURCE_URL

Writes FOLDER/mapproxy.yaml (layers "city", 256-pixel web-mercator tiles; "city512",
512-pixel ones; "coarse", web-mercator zooms 0 to 10 only; "geodetic", a layer whose only
matrix set is not web-mercator), serves on a free port and writes that port into FOLDER/port
once it listens.
"""
import os
import socketserver
import sys
from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server

CONFIG = """\
services:
  wms:
    srs: ['EPSG:3857']
    image_formats: ['image/png', 'image/jpeg']
    versions: ['1.1.1', '1.3.0']
  wmts:
    restful: true
    kvp: true
layers:
  - name: city
    title: City
    sources: [city_cache]
  - name: city512
    title: City at 512 pixels
    sources: [city512_cache]
  - name: geodetic
    title: Geodetic only
    sources: [geodetic_cache]
  - name: coarse
    title: Zooms 0 to 10 only
    sources: [coarse_cache]
caches:
  city_cache:
    grids: [GLOBAL_WEBMERCATOR]
    sources: [tiles]
    disable_storage: true
  city512_cache:
    grids: [mercator512]
    sources: [city_cache]
    disable_storage: true
  coarse_cache:
    grids: [mercator_coarse]
    sources: [tiles]
    disable_storage: true
  geodetic_cache:
    grids: [geodetic_nw]
    sources: [tiles]
    disable_storage: true
sources:
  tiles:
    type: tile
    url: "%(url)s"
    grid: GLOBAL_WEBMERCATOR
    http:
      client_timeout: 30
grids:
  mercator512:
    base: GLOBAL_WEBMERCATOR
    tile_size: [512, 512]
  mercator_coarse:
    base: GLOBAL_WEBMERCATOR
    num_levels: 11
  geodetic_nw:
    base: GLOBAL_GEODETIC
    origin: nw
globals:
  cache:
    base_dir: '%(folder)s/cache'
    lock_dir: '%(folder)s/locks'
"""


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


class ThreadingServer(socketserver.ThreadingMixIn, WSGIServer):
    daemon_threads = True


def main():
    folder, url = sys.argv[1], sys.argv[2]
    config = os.path.join(folder, "mapproxy.yaml")
    with open(config, "w", encoding="utf-8") as out:
        out.write(CONFIG % {"url": url, "folder": folder})
    from mapproxy.wsgiapp import make_wsgi_app

    app = make_wsgi_app(config)
    server = make_server("127.0.0.1", 0, app, server_class=ThreadingServer,
                         handler_class=QuietHandler)
    port_file = os.path.join(folder, "port")
    with open(port_file + ".part", "w", encoding="utf-8") as out:
        out.write(str(server.server_port))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
