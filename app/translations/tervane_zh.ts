<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>could_connect_widget</name>
    <message>
        <source>Input the 4g sky terminal device id number!</source>
        <translation>请输入4G天空端的设备ID号！</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>download_view</name>
    <message>
        <source>download interface</source>
        <translation>下载界面</translation>
    </message>
</context>
<context>
    <name>picture_menu</name>
    <message>
        <source>Picture</source>
        <translation>画面</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>滤波</translation>
    </message>
    <message>
        <source>Enhancement</source>
        <translation>增强</translation>
    </message>
    <message>
        <source>No filter</source>
        <translation>不滤波</translation>
    </message>
    <message>
        <source>Box filter</source>
        <translation>方框滤波</translation>
    </message>
    <message>
        <source>Gaussian blur</source>
        <translation>高斯滤波</translation>
    </message>
    <message>
        <source>Median blur</source>
        <translation>中值滤波</translation>
    </message>
    <message>
        <source>Average blur</source>
        <translation>均值滤波</translation>
    </message>
    <message>
        <source>No enhancement</source>
        <translation>不增强</translation>
    </message>
    <message>
        <source>Histogram equalisation</source>
        <translation>直方图均衡</translation>
    </message>
    <message>
        <source>Laplacian sharpening</source>
        <translation>拉普拉斯锐化</translation>
    </message>
    <message>
        <source>Logarithmic</source>
        <translation>对数增强</translation>
    </message>
    <message>
        <source>Turn by 180 degrees</source>
        <translation>画面旋转180度</translation>
    </message>
</context>
<context>
    <name>realtime_view</name>
    <message>
        <source>superposition</source>
        <translation>叠加</translation>
    </message>
</context>
<context>
    <name>tavrin_widget</name>
    <message>
        <source>auto connect...</source>
        <translation>自动连接...</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>tervane</name>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>joystick</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>tavrin</source>
        <translation>tavrin直连</translation>
    </message>
    <message>
        <source>4G cloud</source>
        <translation>4G云端</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Upload Config</source>
        <translation>上传配置</translation>
    </message>
</context>
<context>
    <name>tervaneClass</name>
    <message>
        <source>RUV</source>
        <translation>RUV</translation>
    </message>
    <message>
        <source>language(&amp;L)</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>english</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
</context>
<context>
    <name>uploadProgressWidget</name>
    <message>
        <source>downdload:</source>
        <translation>下载:</translation>
    </message>
    <message>
        <source>upload:</source>
        <translation>上传:</translation>
    </message>
</context>
</TS>
