# The artwork drawn by art/pw_artgen, embedded into pw_res_ui so the loaders in
# Bitmaps.cpp find it at ":/bitmaps/<id>.bmp", ":/cursors/167.png" and
# ":/icons/225-<size>.png", also when linked from this static library.
qt_add_resources(pw_res_ui "pylonwatch_art"
    PREFIX "/"
    BASE ${CMAKE_CURRENT_SOURCE_DIR}
    FILES
        bitmaps/226.bmp
        bitmaps/227.bmp
        bitmaps/228.bmp
        bitmaps/229.bmp
        bitmaps/230.bmp
        bitmaps/231.bmp
        bitmaps/232.bmp
        bitmaps/233.bmp
        bitmaps/234.bmp
        bitmaps/235.bmp
        bitmaps/236.bmp
        bitmaps/237.bmp
        bitmaps/238.bmp
        bitmaps/239.bmp
        bitmaps/240.bmp
        bitmaps/241.bmp
        bitmaps/242.bmp
        bitmaps/243.bmp
        bitmaps/244.bmp
        bitmaps/245.bmp
        bitmaps/246.bmp
        bitmaps/247.bmp
        bitmaps/248.bmp
        bitmaps/249.bmp
        bitmaps/250.bmp
        bitmaps/251.bmp
        bitmaps/252.bmp
        bitmaps/253.bmp
        bitmaps/255.bmp
        bitmaps/256.bmp
        bitmaps/258.bmp
        bitmaps/259.bmp
        bitmaps/260.bmp
        bitmaps/12000.bmp
        bitmaps/12001.bmp
        bitmaps/12002.bmp
        bitmaps/12003.bmp
        bitmaps/12004.bmp
        bitmaps/12005.bmp
        bitmaps/12006.bmp
        bitmaps/12007.bmp
        bitmaps/12008.bmp
        bitmaps/12009.bmp
        bitmaps/12010.bmp
        bitmaps/12011.bmp
        bitmaps/12012.bmp
        bitmaps/12013.bmp
        bitmaps/12014.bmp
        bitmaps/12016.bmp
        bitmaps/CLOSED.bmp
        bitmaps/CLOSEU.bmp
        bitmaps/MIND.bmp
        bitmaps/MINU.bmp
        cursors/167.png
        icons/225-16.png
        icons/225-32.png
        icons/225-48.png
        icons/225-64.png
        icons/225-128.png
        icons/225-256.png
)
