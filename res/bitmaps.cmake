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

# The same pictures and the cursor drawn at twice the size, for screens of device
# pixel ratio 2: ":/bitmaps/<id>@2x.bmp" and ":/cursors/167@2x.png".
qt_add_resources(pw_res_ui "pylonwatch_art_2x"
    PREFIX "/"
    BASE ${CMAKE_CURRENT_SOURCE_DIR}
    FILES
        bitmaps/226@2x.bmp
        bitmaps/227@2x.bmp
        bitmaps/228@2x.bmp
        bitmaps/229@2x.bmp
        bitmaps/230@2x.bmp
        bitmaps/231@2x.bmp
        bitmaps/232@2x.bmp
        bitmaps/233@2x.bmp
        bitmaps/234@2x.bmp
        bitmaps/235@2x.bmp
        bitmaps/236@2x.bmp
        bitmaps/237@2x.bmp
        bitmaps/238@2x.bmp
        bitmaps/239@2x.bmp
        bitmaps/240@2x.bmp
        bitmaps/241@2x.bmp
        bitmaps/242@2x.bmp
        bitmaps/243@2x.bmp
        bitmaps/244@2x.bmp
        bitmaps/245@2x.bmp
        bitmaps/246@2x.bmp
        bitmaps/247@2x.bmp
        bitmaps/248@2x.bmp
        bitmaps/249@2x.bmp
        bitmaps/250@2x.bmp
        bitmaps/251@2x.bmp
        bitmaps/252@2x.bmp
        bitmaps/253@2x.bmp
        bitmaps/255@2x.bmp
        bitmaps/256@2x.bmp
        bitmaps/258@2x.bmp
        bitmaps/259@2x.bmp
        bitmaps/260@2x.bmp
        bitmaps/12000@2x.bmp
        bitmaps/12001@2x.bmp
        bitmaps/12002@2x.bmp
        bitmaps/12003@2x.bmp
        bitmaps/12004@2x.bmp
        bitmaps/12005@2x.bmp
        bitmaps/12006@2x.bmp
        bitmaps/12007@2x.bmp
        bitmaps/12008@2x.bmp
        bitmaps/12009@2x.bmp
        bitmaps/12010@2x.bmp
        bitmaps/12011@2x.bmp
        bitmaps/12012@2x.bmp
        bitmaps/12013@2x.bmp
        bitmaps/12014@2x.bmp
        bitmaps/12016@2x.bmp
        bitmaps/CLOSED@2x.bmp
        bitmaps/CLOSEU@2x.bmp
        bitmaps/MIND@2x.bmp
        bitmaps/MINU@2x.bmp
# pixel ratio 2: ":/bitmaps/<id>@2x.bmp" and ":/cursors/167@2x.png".
        cursors/167@2x.png
)
